#include "speech/permissions.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace murmelo {
namespace {

struct FakePlatform : PermissionPlatform, RecognitionAvailability {
  Authorization mic = Authorization::notDetermined;
  Authorization speech = Authorization::notDetermined;
  bool analyzer = false;
  std::string legacyLocale;  // the locale a legacy recognizer exists for
  std::vector<std::string> asked;

  Authorization micAuthorization() override { return mic; }
  Authorization speechAuthorization() override { return speech; }
  bool analyzerAvailable() override { return analyzer; }
  bool legacyRecognizerAvailable(const std::string& locale) override {
    return locale == legacyLocale;
  }
  void requestMic(std::function<void()> answered) override {
    asked.push_back("mic");
    answered();
  }
  void requestSpeech(std::function<void()> answered) override {
    asked.push_back("speech");
    answered();
  }
};

TEST(Status, MapsAuthorizationsByMeaningIntoTheRecord) {
  using A = Authorization;
  struct Case {
    A mic, speech;
    bool analyzer;
    const char* legacyLocale;
    const char* want;
  } cases[] = {
      {A::authorized, A::denied, false, "en_US",
       R"({"type":"status","mic":"granted","speech":"denied","listen":true,"engine":"legacy"})"},
      {A::denied, A::restricted, false, "fr_FR",
       R"({"type":"status","mic":"denied","speech":"restricted",)"
       R"("listen":false,"engine":"legacy"})"},
      {A::restricted, A::authorized, false, "en_US",
       R"({"type":"status","mic":"restricted","speech":"granted",)"
       R"("listen":true,"engine":"legacy"})"},
      {A::notDetermined, A::notDetermined, false, "",
       R"({"type":"status","mic":"ask","speech":"ask","listen":false,"engine":"legacy"})"},
      // The analyzer needs no speech permission, whatever the legacy service says.
      {A::authorized, A::denied, true, "",
       R"({"type":"status","mic":"granted","speech":"not_needed",)"
       R"("listen":true,"engine":"analyzer"})"},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.mic = c.mic;
    p.speech = c.speech;
    p.analyzer = c.analyzer;
    p.legacyLocale = c.legacyLocale;
    EXPECT_EQ(eventLine(statusRecord(p, p, "en_US")), std::string(c.want) + "\n");
  }
}

TEST(Mic, OnlyARefusedDeviceIsDenied) {
  // What the device's open returned, as ALSA returns it: 0 or a negated errno.
  struct Case {
    int rc;
    Authorization want;
  } cases[] = {
      {0, Authorization::authorized},
      {-EACCES, Authorization::denied},
      {-EPERM, Authorization::denied},
      {-ENOENT, Authorization::authorized},
      {-EBUSY, Authorization::authorized},
      {-ENODEV, Authorization::authorized},
      {-ECONNREFUSED, Authorization::authorized},
  };
  for (const auto& c : cases) EXPECT_EQ(fromDeviceOpen(c.rc), c.want) << c.rc;
}

TEST(Request, AsksForTheMicrophoneUnlessTheWordIsSpeechAndSkipsAskingWhenTheAnalyzerServes) {
  struct Case {
    const char* word;
    bool analyzer;
    std::vector<std::string> asked;
  } cases[] = {
      {"mic", false, {"mic"}},    {"", false, {"mic"}},          {"--locale", false, {"mic"}},
      {"Speech", false, {"mic"}}, {"speech", false, {"speech"}}, {"speech", true, {}},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.analyzer = c.analyzer;
    int answers = 0;
    request(p, p, c.word, [&] { ++answers; });
    EXPECT_EQ(p.asked, c.asked) << c.word;
    EXPECT_EQ(answers, 1) << c.word;
  }
}

}  // namespace
}  // namespace murmelo
