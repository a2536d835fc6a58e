/*
 * Turns the bytes of an HTTP body into UTF-8 text. A byte order mark decides the encoding first,
 * then the charset of the content type, looked up through the label table, and UTF-8 is the
 * default. UTF-8 and x-user-defined are decoded by hand, and the other real encodings go through
 * iconv, with a fallback for sequences it refuses. Decoding itself never reports an error: bad
 * input becomes U+FFFD, and an unknown charset or a missing converter leads to the UTF-8 decoder.
 */
#include "net/charset.hpp"
#include "net/ascii_text.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace corvalendix::net {

namespace {

// Both views point at string literals, so an encoding name taken from the table stays valid for
// the whole run.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// Every label of the Encoding Standard, with the encoding it names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "utf-8"}, {"unicode11utf8", "utf-8"}, {"unicode20utf8", "utf-8"}, {"utf-8", "utf-8"},
    {"utf8", "utf-8"}, {"x-unicode20utf8", "utf-8"},
    {"866", "ibm866"}, {"cp866", "ibm866"}, {"csibm866", "ibm866"}, {"ibm866", "ibm866"},
    {"csisolatin2", "iso-8859-2"}, {"iso-8859-2", "iso-8859-2"}, {"iso-ir-101", "iso-8859-2"},
    {"iso8859-2", "iso-8859-2"}, {"iso88592", "iso-8859-2"}, {"iso_8859-2", "iso-8859-2"},
    {"iso_8859-2:1987", "iso-8859-2"}, {"l2", "iso-8859-2"}, {"latin2", "iso-8859-2"},
    {"csisolatin3", "iso-8859-3"}, {"iso-8859-3", "iso-8859-3"}, {"iso-ir-109", "iso-8859-3"},
    {"iso8859-3", "iso-8859-3"}, {"iso88593", "iso-8859-3"}, {"iso_8859-3", "iso-8859-3"},
    {"iso_8859-3:1988", "iso-8859-3"}, {"l3", "iso-8859-3"}, {"latin3", "iso-8859-3"},
    {"csisolatin4", "iso-8859-4"}, {"iso-8859-4", "iso-8859-4"}, {"iso-ir-110", "iso-8859-4"},
    {"iso8859-4", "iso-8859-4"}, {"iso88594", "iso-8859-4"}, {"iso_8859-4", "iso-8859-4"},
    {"iso_8859-4:1988", "iso-8859-4"}, {"l4", "iso-8859-4"}, {"latin4", "iso-8859-4"},
    {"csisolatincyrillic", "iso-8859-5"}, {"cyrillic", "iso-8859-5"}, {"iso-8859-5", "iso-8859-5"},
    {"iso-ir-144", "iso-8859-5"}, {"iso8859-5", "iso-8859-5"}, {"iso88595", "iso-8859-5"},
    {"iso_8859-5", "iso-8859-5"}, {"iso_8859-5:1988", "iso-8859-5"},
    {"arabic", "iso-8859-6"}, {"asmo-708", "iso-8859-6"}, {"csiso88596e", "iso-8859-6"},
    {"csiso88596i", "iso-8859-6"}, {"csisolatinarabic", "iso-8859-6"}, {"ecma-114", "iso-8859-6"},
    {"iso-8859-6", "iso-8859-6"}, {"iso-8859-6-e", "iso-8859-6"}, {"iso-8859-6-i", "iso-8859-6"},
    {"iso-ir-127", "iso-8859-6"}, {"iso8859-6", "iso-8859-6"}, {"iso88596", "iso-8859-6"},
    {"iso_8859-6", "iso-8859-6"}, {"iso_8859-6:1987", "iso-8859-6"},
    {"csisolatingreek", "iso-8859-7"}, {"ecma-118", "iso-8859-7"}, {"elot_928", "iso-8859-7"},
    {"greek", "iso-8859-7"}, {"greek8", "iso-8859-7"}, {"iso-8859-7", "iso-8859-7"}, {"iso-ir-126", "iso-8859-7"},
    {"iso8859-7", "iso-8859-7"}, {"iso88597", "iso-8859-7"}, {"iso_8859-7", "iso-8859-7"},
    {"iso_8859-7:1987", "iso-8859-7"}, {"sun_eu_greek", "iso-8859-7"},
    {"csiso88598e", "iso-8859-8"}, {"csisolatinhebrew", "iso-8859-8"}, {"hebrew", "iso-8859-8"},
    {"iso-8859-8", "iso-8859-8"}, {"iso-8859-8-e", "iso-8859-8"}, {"iso-ir-138", "iso-8859-8"},
    {"iso8859-8", "iso-8859-8"}, {"iso88598", "iso-8859-8"}, {"iso_8859-8", "iso-8859-8"},
    {"iso_8859-8:1988", "iso-8859-8"}, {"visual", "iso-8859-8"},
    {"csiso88598i", "iso-8859-8-i"}, {"iso-8859-8-i", "iso-8859-8-i"}, {"logical", "iso-8859-8-i"},
    {"csisolatin6", "iso-8859-10"}, {"iso-8859-10", "iso-8859-10"}, {"iso-ir-157", "iso-8859-10"},
    {"iso8859-10", "iso-8859-10"}, {"iso885910", "iso-8859-10"}, {"l6", "iso-8859-10"}, {"latin6", "iso-8859-10"},
    {"iso-8859-13", "iso-8859-13"}, {"iso8859-13", "iso-8859-13"}, {"iso885913", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"}, {"iso8859-14", "iso-8859-14"}, {"iso885914", "iso-8859-14"},
    {"csisolatin9", "iso-8859-15"}, {"iso-8859-15", "iso-8859-15"}, {"iso8859-15", "iso-8859-15"},
    {"iso885915", "iso-8859-15"}, {"iso_8859-15", "iso-8859-15"}, {"l9", "iso-8859-15"},
    {"iso-8859-16", "iso-8859-16"},
    {"cskoi8r", "koi8-r"}, {"koi", "koi8-r"}, {"koi8", "koi8-r"}, {"koi8-r", "koi8-r"}, {"koi8_r", "koi8-r"},
    {"koi8-ru", "koi8-u"}, {"koi8-u", "koi8-u"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "gbk"}, {"csgb2312", "gbk"}, {"csiso58gb231280", "gbk"}, {"gb2312", "gbk"}, {"gb_2312", "gbk"},
    {"gb_2312-80", "gbk"}, {"gbk", "gbk"}, {"iso-ir-58", "gbk"}, {"x-gbk", "gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5"}, {"big5-hkscs", "big5"}, {"cn-big5", "big5"}, {"csbig5", "big5"}, {"x-x-big5", "big5"},
    {"cseucpkdfmtjapanese", "euc-jp"}, {"euc-jp", "euc-jp"}, {"x-euc-jp", "euc-jp"},
    {"csiso2022jp", "iso-2022-jp"}, {"iso-2022-jp", "iso-2022-jp"},
    {"csshiftjis", "shift_jis"}, {"ms932", "shift_jis"}, {"ms_kanji", "shift_jis"}, {"shift-jis", "shift_jis"},
    {"shift_jis", "shift_jis"}, {"sjis", "shift_jis"}, {"windows-31j", "shift_jis"}, {"x-sjis", "shift_jis"},
    {"cseuckr", "euc-kr"}, {"csksc56011987", "euc-kr"}, {"euc-kr", "euc-kr"}, {"iso-ir-149", "euc-kr"},
    {"korean", "euc-kr"}, {"ks_c_5601-1987", "euc-kr"}, {"ks_c_5601-1989", "euc-kr"}, {"ksc5601", "euc-kr"},
    {"ksc_5601", "euc-kr"}, {"windows-949", "euc-kr"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "utf-16be"}, {"utf-16be", "utf-16be"},
    {"csunicode", "utf-16le"}, {"iso-10646-ucs-2", "utf-16le"}, {"ucs-2", "utf-16le"}, {"unicode", "utf-16le"},
    {"unicodefeff", "utf-16le"}, {"utf-16", "utf-16le"}, {"utf-16le", "utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// glibc's converter for each encoding that is not decoded here.
constexpr std::pair<std::string_view, const char*> kIconvNames[] = {
    {"ibm866", "IBM866"},           {"iso-8859-2", "ISO-8859-2"},   {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},   {"iso-8859-5", "ISO-8859-5"},   {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},   {"iso-8859-8", "ISO-8859-8"},   {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"}, {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"}, {"iso-8859-16", "ISO-8859-16"}, {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},           {"macintosh", "MACINTOSH"},     {"windows-874", "WINDOWS-874"},
    {"windows-1250", "WINDOWS-1250"}, {"windows-1251", "WINDOWS-1251"}, {"windows-1252", "WINDOWS-1252"},
    {"windows-1253", "WINDOWS-1253"}, {"windows-1254", "WINDOWS-1254"}, {"windows-1255", "WINDOWS-1255"},
    {"windows-1256", "WINDOWS-1256"}, {"windows-1257", "WINDOWS-1257"}, {"windows-1258", "WINDOWS-1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"}, {"gbk", "GB18030"},         {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},         {"euc-jp", "EUC-JP"},           {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "CP932"},         {"euc-kr", "CP949"},            {"utf-16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
};

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Vertical tab is not in the set, unlike in the C library's isspace.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Changes only A to Z, whatever the locale, and leaves bytes from 0x80 up as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into the caller's text and must not outlive it; text of nothing but spaces
// gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}


// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC takes
// the third branch and gives E2 82 AC. The range is not checked here; the callers in this file
// pass values between U+0081 and U+F7FF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The Encoding Standard's UTF-8 decoder: each maximal ill-formed subsequence becomes one
// U+FFFD; well-formed text is copied as it is.
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      // Copy a run of ASCII at once.
      std::size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(in[j]) < 0x80) ++j;
      out.append(in.data() + i, j - i);
      i = j;
      continue;
    }
    int need = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it for the first
    // one only.
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // A lower second byte after E0 would be an overlong form of a code point below U+0800.
      if (b == 0xE0) lower = 0xA0;
      // A higher second byte after ED would encode a surrogate, U+D800 to U+DFFF.
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // Below 90, F0 would start an overlong form of a code point under U+10000.
      if (b == 0xF0) lower = 0x90;
      // Above 8F, F4 would go past U+10FFFF, the last code point.
      if (b == 0xF4) upper = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence, so each such
      // byte gives its own U+FFFD.
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    bool bad = false;
    while (seen < need) {
      // Text that ends inside a sequence gives one U+FFFD for the whole unfinished part.
      if (j >= n) {
        bad = true;
        break;
      }
      auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) {
        bad = true;
        break;
      }
      // From the second continuation byte on, the full range 80 to BF applies again.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (bad) {
      out.append(kReplacement);
      // j is at least i + 1, so the loop always moves on. E2 82 41 gives one U+FFFD and then "A";
      // E0 80 gives two, because 80 is refused after E0 and then cannot start a sequence itself.
      i = j;  // the offending byte is looked at again
    } else {
      out.append(in.data() + i, j - i);
      i = j;
    }
  }
  return out;
}

// ASCII stays as it is and the upper half maps to private-use code points: 0x80 becomes U+F780 and
// 0xFF becomes U+F7FF. Every byte has a mapping, so this decoder never emits U+FFFD.
std::string decode_x_user_defined(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (unsigned char c : in) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      append_utf8(out, 0xF780 + c - 0x80);
  }
  return out;
}

// Expects the lower-case encoding name from the label table, not a raw label. A null result means
// that the encoding has no iconv converter listed.
const char* iconv_name(std::string_view encoding) {
  for (const auto& [name, conv] : kIconvNames)
    if (name == encoding) return conv;
  return nullptr;
}

// A malformed or unmapped byte sequence that glibc refuses: what the Encoding Standard
// decodes it to, where the two differ, and how many bytes that consumes.
std::size_t standard_fallback(std::string_view encoding, const unsigned char* p, std::size_t left, std::string& out) {
  if (encoding == "windows-1252") {
    // The five bytes glibc leaves unmapped are C1 controls in the standard's index.
    switch (*p) {
      case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D:
        // The byte's value is the code point itself: 0x81 becomes U+0081, written as C2 81.
        append_utf8(out, *p);
        return 1;
      default:
        break;
    }
  }
  // A single byte 0x80 stands for the euro sign in the standard's decoder for both encodings.
  if ((encoding == "gbk" || encoding == "gb18030") && *p == 0x80) {
    append_utf8(out, 0x20AC);
    return 1;
  }
  out.append(kReplacement);
  // A refused UTF-16 unit, such as a lone surrogate, is skipped whole; skipping one byte would
  // shift all later units out of step.
  if ((encoding == "utf-16le" || encoding == "utf-16be") && left >= 2) return 2;
  return 1;
}

// Converts until iconv stops, repairs the spot if needed and goes on from there. For windows-1252,
// the bytes 41 81 42 give "A" from the first call, U+0081 from the fallback and "B" from the
// second call. `encoding` selects the fallback rules, while `from` is the converter's own name for
// it.
std::string decode_iconv(std::string_view in, std::string_view encoding, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(in);  // the converter is missing
  std::string out;
  out.reserve(in.size() * 2 + 16);
  auto* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char buffer[16384];
  while (src_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    // Appended before the result is examined, because a call that fails may already have converted
    // the text ahead of the bad bytes.
    out.append(buffer, sizeof buffer - dst_left);
    // Any result but -1 means that the whole input was consumed.
    if (r != static_cast<std::size_t>(-1)) break;
    // Only the output buffer was full; iconv has moved src forward, so the next round continues
    // with an empty buffer.
    if (errno == E2BIG) continue;
    if (errno == EILSEQ) {
      auto used = standard_fallback(encoding, reinterpret_cast<unsigned char*>(src), src_left, out);
      // The fallback consumes one or two bytes, and two only when that many are left, so src_left
      // cannot wrap and each round makes progress.
      src += used;
      src_left -= used;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
      continue;
    }
    // EINVAL: the text ends inside a sequence.
    out.append(kReplacement);
    break;
  }
  // Flush a stateful converter (ISO-2022-JP).
  char* dst = buffer;
  std::size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, sizeof buffer - dst_left);
  iconv_close(cd);
  return out;
}

}  // namespace

// Spaces around the label and its case do not matter: " Latin1 " finds "windows-1252". An unknown
// or empty label gives no value, which leaves the choice of a default to the caller.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  auto wanted = ascii_lower(trim(label));
  for (const auto& l : kLabels)
    if (l.label == wanted) return l.encoding;
  return std::nullopt;
}

// Strict: one malformed parameter makes the whole value fail, not just that parameter. 'Text/HTML;
// Charset="UTF-8"' gives text, html and a parameter charset with the value UTF-8.
std::optional<MediaType> parse_media_type(std::string_view value) {
  // type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
  auto s = trim(value);
  auto semi = s.find(';');
  // With no ";" in the value, semi is npos and the whole text is the essence.
  auto essence = trim(s.substr(0, semi));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto type = essence.substr(0, slash), subtype = essence.substr(slash + 1);
  // This also refuses an empty half, spaces around the slash and a second slash, which would fall
  // into the subtype.
  if (!is_token(type) || !is_token(subtype)) return std::nullopt;
  MediaType mt{ascii_lower(type), ascii_lower(subtype), {}};
  std::size_t pos = semi;
  // At the top of each round pos stands on a ";" or is npos, and both value branches below must
  // leave it that way.
  while (pos != std::string_view::npos) {
    ++pos;  // past ';'
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (pos >= s.size()) break;  // a trailing ';'
    // The "=" found may belong to a later parameter. In "a/b; x; charset=utf-8" the name becomes
    // "x; charset", which is no token, so the value is refused.
    auto eq = s.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = s.substr(pos, eq - pos);
    if (!is_token(name)) return std::nullopt;
    pos = eq + 1;
    std::string v;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < s.size()) {
        char c = s[pos++];
        // A backslash takes the next character literally, so an escaped quote does not end the
        // string and a ";" inside the quotes does not split the parameter.
        if (c == '\\' && pos < s.size()) {
          v.push_back(s[pos++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          v.push_back(c);
        }
      }
      if (!closed) return std::nullopt;
      while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
      // After the closing quote only blanks may come before the next ";" or the end.
      if (pos < s.size() && s[pos] != ';') return std::nullopt;
      // Turns the end of the text into npos, which is what ends the outer loop.
      if (pos >= s.size()) pos = std::string_view::npos;
    } else {
      auto end = s.find(';', pos);
      auto raw = trim(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
      // An empty unquoted value is refused here, while an empty quoted one is accepted above.
      if (!is_token(raw)) return std::nullopt;
      v = std::string(raw);
      pos = end;
    }
    // Names are lowered for later comparison, but values keep their case. Repeated names are all
    // kept, in order.
    mt.params.emplace_back(ascii_lower(name), std::move(v));
  }
  return mt;
}

std::optional<std::string> charset_of_content_type(std::string_view value) {
  auto mt = parse_media_type(value);
  if (!mt) return std::nullopt;
  // The first charset wins if there are several. The value comes back as written and still has to
  // go through encoding_for_label.
  for (auto& [name, v] : mt->params)
    if (name == "charset") return v;
  return std::nullopt;
}

// Expects a name as encoding_for_label returns it; a raw label such as "latin1" would miss every
// case and be read as UTF-8.
std::string decode_with_encoding(std::string_view bytes, std::string_view encoding) {
  if (encoding == "utf-8") return decode_utf8(bytes);
  // The standard does not decode these encodings at all: any non-empty input gives a single
  // U+FFFD, whatever its length.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  if (const char* from = iconv_name(encoding)) return decode_iconv(bytes, encoding, from);
  return decode_utf8(bytes);
}

std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  // A byte order mark overrules the content type and is removed from the text: FF FE 41 00 gives
  // "A" even when the header says gbk.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_with_encoding(bytes.substr(2), "utf-16le");
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_with_encoding(bytes.substr(2), "utf-16be");
  std::string_view encoding = "utf-8";
  if (content_type) {
    // A content type that does not parse, has no charset or names an unknown one leaves UTF-8 in
    // place.
    if (auto charset = charset_of_content_type(*content_type))
      if (auto e = encoding_for_label(*charset)) encoding = *e;
  }
  return decode_with_encoding(bytes, encoding);
}

}  // namespace corvalendix::net
