#include "speech/recognize/recognizer_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "test_files.h"

namespace murmelo {
namespace {

TEST(RecognizerModel, EveryEnglishLocaleIsServedByTheUSEnglishModel) {
  auto model = sphinxModel();
  EXPECT_EQ(model.language, "en-us");
  EXPECT_EQ(model.package, "pocketsphinx-en-us");
  for (const char* locale : {"en_US", "en-US", "en", "en_GB", "EN_us", "en_US_POSIX", "en-AU"})
    EXPECT_TRUE(servesLocale(model, locale)) << locale;
  for (const char* locale : {"fr_FR", "eng", "e", "", "de-en", "_en"})
    EXPECT_FALSE(servesLocale(model, locale)) << locale;
}

TEST(RecognizerModel, AFolderMakesTheModelPresentAndItsFilesMakeItComplete) {
  const auto root = std::filesystem::temp_directory_path() / "recognizer-model-test";
  std::filesystem::remove_all(root);
  ::setenv("MURMELO_SPHINX_MODELS", root.c_str(), 1);
  auto model = sphinxModel();
  EXPECT_EQ(model.dir, (root / "en-us").string());
  EXPECT_FALSE(sphinxModelPresent(model));
  EXPECT_FALSE(recognizerModelInstalled(model, "en_US"));

  std::filesystem::create_directories(model.dir);
  EXPECT_TRUE(recognizerModelInstalled(model, "en-GB"));
  EXPECT_FALSE(recognizerModelInstalled(model, "fr_FR"));
  testfiles::writeFile(model.acoustic + "/mdef", "x");
  testfiles::writeFile(model.languageModel, "x");
  EXPECT_FALSE(sphinxModelComplete(model)) << "no dictionary yet";
  testfiles::writeFile(model.dictionary, "x");
  EXPECT_TRUE(sphinxModelComplete(model));

  ::unsetenv("MURMELO_SPHINX_MODELS");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace murmelo
