#include "speech/events.h"

#include "base/utf8.h"

namespace murmelo {
namespace {

// A byte that does not begin a well-formed sequence is written as U+FFFD, so that no event is
// lost to a file name or a transcript that is not UTF-8; the layout controls (base::layoutControl)
// are escaped as control characters are.
void appendString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    std::size_t n = base::wellFormedLength(s, i);
    if (n == 0) {
      out += base::kReplacementUtf8;
      ++i;
      continue;
    }
    if (n > 1) {
      // A host reading the lines as JavaScript, or showing them, meets the layout controls as a
      // line break or a reordered line; escaped, they are the same string to a JSON reader.
      if (char32_t code = base::decodeAt(s, i, base::Malformed::byte).value;
          base::layoutControl(code))
        base::appendEscapedCodePoint(out, code);
      else
        out.append(s.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          base::appendEscapedControl(out, static_cast<unsigned char>(c));
        else
          out += c;
    }
    ++i;
  }
  out += '"';
}

void appendValue(std::string& out, const Value& value) {
  const auto& v = value.get();
  if (auto* s = std::get_if<std::string>(&v)) return appendString(out, *s);
  if (auto* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
    return;
  }
  out += std::get<bool>(v) ? "true" : "false";
}

}  // namespace

std::string eventLine(const Event& event) {
  std::string out = "{";
  for (const auto& [key, value] : event) {
    if (out.size() > 1) out += ',';
    appendString(out, key);
    out += ':';
    appendValue(out, value);
  }
  out += "}\n";
  return out;
}

void EventWriter::writeLocked(const Event& event) {
  std::string line = eventLine(event);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void EventWriter::emit(const Event& event) {
  std::lock_guard lock(mu_);
  writeLocked(event);
}

void EventWriter::emitLast(std::initializer_list<Event> last) {
  mu_.lock();  // never released: the process ends while it is held
  for (const auto& e : last) writeLocked(e);
}

void EventWriter::holdForGood() {
  mu_.lock();  // never released: the process ends while it is held
}

EventWriter& events() {
  static EventWriter writer(stdout);
  return writer;
}

void emit(const Event& event) { events().emit(event); }

}  // namespace murmelo
