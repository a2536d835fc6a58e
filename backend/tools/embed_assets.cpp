// Build-time generator: turns a folder into Brotli streams plus a perfect-hash table that the
// executable links in (see config/embedded_assets.hpp).
//
//   embed_assets <input-dir> <output-dir> <symbol-prefix>
//
// Writes <prefix>_blob.bin (the streams, one per distinct content), <prefix>_blob.S (puts the
// blob into read-only data) and <prefix>_table.cpp (keys, offsets, sizes, hash table, and
// <prefix>_bundle()). Files are only rewritten when their content changes, and compressed
// streams are kept in <prefix>_cache/ by content digest, so a rebuild only compresses what changed.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include "config/asset_hash.hpp"

namespace fs = std::filesystem;
using corvalendix::config::build_perfect_hash;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct File {
  std::string key;  // "/" + path inside the folder
  fs::path path;
  std::size_t stored = 0;  // index of its stored value
};

struct Stored {
  std::string digest;  // SHA-256, hex
  std::string content;
  std::string compressed;
  int quality = 11;
  int lgwin = 22;
  std::uint64_t offset = 0;
  std::string error;
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + quoted(path));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Failure("cannot read " + quoted(path));
  return std::move(buffer).str();
}

// Nothing when the file does not exist or cannot be read: callers then just write it.
std::optional<std::string> read_existing(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

// Replaces the file atomically, so an interrupted run never leaves half a blob behind.
void write_file(const fs::path& path, std::string_view content) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("cannot create " + quoted(temporary));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw Failure("cannot write " + quoted(temporary));
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) throw Failure("cannot replace " + quoted(path) + ": " + ec.message());
}

// Keeps the file's time stamp when nothing changed, so the build does not redo its dependants.
void write_if_changed(const fs::path& path, std::string_view content) {
  if (auto existing = read_existing(path); existing && *existing == content) return;
  write_file(path, content);
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw Failure("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

// Quality 11 costs about 2 s per MiB of text; the large bundle and the WebAssembly module
// (tens of MB) take lower levels so a clean build stays in seconds, at a few percent in size.
void choose_level(Stored& s) {
  const std::size_t size = s.content.size();
  s.quality = size <= (1u << 20) ? 11 : size <= (8u << 20) ? 9 : 6;
  s.lgwin = size > (1u << 22) ? BROTLI_MAX_WINDOW_BITS : BROTLI_DEFAULT_WINDOW;
}

bool decodes_to(std::string_view stream, std::string_view content) {
  std::string out(content.size(), '\0');
  std::size_t decoded = out.size();
  std::uint8_t scratch = 0;
  auto* target = out.empty() ? &scratch : reinterpret_cast<std::uint8_t*>(out.data());
  return BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &decoded,
                                 target) == BROTLI_DECODER_RESULT_SUCCESS &&
         decoded == content.size() && out == content;
}

void compress_into(Stored& s) {
  std::size_t bound = BrotliEncoderMaxCompressedSize(s.content.size());
  if (bound == 0) {
    s.error = "input too large for Brotli";
    return;
  }
  std::string out(bound, '\0');
  if (!BrotliEncoderCompress(s.quality, s.lgwin, BROTLI_MODE_GENERIC, s.content.size(),
                             reinterpret_cast<const std::uint8_t*>(s.content.data()), &bound,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    s.error = "Brotli compression failed";
    return;
  }
  out.resize(bound);
  s.compressed = std::move(out);
}

// Runs on worker threads: an exception must not escape them.
void compress(Stored& s) {
  try {
    compress_into(s);
  } catch (const std::exception& e) {
    s.error = std::string("compression failed: ") + e.what();
  }
}

void compress_all(std::vector<Stored*>& jobs) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) compress(*jobs[i]);
  };
  const std::size_t threads = std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
}

bool valid_symbol(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A string literal for C++ or the assembler: octal escapes are at most three digits, so they
// never swallow a following character, and bytes outside ASCII survive any source encoding.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::vector<File> list_files(const fs::path& input) {
  std::error_code ec;
  auto status = fs::status(input, ec);
  if (ec) throw Failure("cannot read input folder " + quoted(input) + ": " + ec.message());
  if (!fs::is_directory(status)) throw Failure("cannot read input folder " + quoted(input) + ": not a folder");

  std::vector<File> files;
  fs::recursive_directory_iterator it(input, ec), end;
  if (ec) throw Failure("cannot read input folder " + quoted(input) + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const auto type = it->status(entry_ec).type();
    if (type == fs::file_type::not_found) {
      std::cerr << "embed_assets: warning: skipping dangling link " << quoted(it->path()) << "\n";
      continue;
    }
    if (entry_ec) throw Failure("cannot inspect " + quoted(it->path()) + ": " + entry_ec.message());
    if (type != fs::file_type::regular) continue;
    files.push_back({"/" + it->path().lexically_relative(input).generic_string(), it->path()});
  }
  if (ec) throw Failure("cannot read input folder " + quoted(input) + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  return files;
}

std::string assembly(const std::string& prefix, const fs::path& blob_path) {
  std::ostringstream s;
  s << "/* Generated by embed_assets; do not edit. */\n"
    << "\t.section .rodata." << prefix << "_blob,\"a\",@progbits\n"
    << "\t.balign 16\n"
    << "\t.globl " << prefix << "_blob\n"
    << "\t.type " << prefix << "_blob, @object\n"
    << prefix << "_blob:\n"
    << "\t.incbin " << literal(blob_path.string()) << "\n"
    << "\t.globl " << prefix << "_blob_end\n"
    << prefix << "_blob_end:\n"
    << "\t.size " << prefix << "_blob, " << prefix << "_blob_end - " << prefix << "_blob\n"
    << "\t.section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

std::string table_source(const std::string& prefix, const std::vector<File>& files,
                         const std::vector<Stored>& stored, const corvalendix::config::PerfectHash& hash,
                         std::uint64_t blob_size) {
  std::ostringstream s;
  s << "// Generated by embed_assets; do not edit.\n"
    << "#include \"config/embedded_assets.hpp\"\n\n"
    << "extern \"C\" const unsigned char " << prefix << "_blob[];\n\n"
    << "namespace {\n\n";
  if (!files.empty()) {
    s << "constexpr corvalendix::config::AssetEntry kEntries[] = {\n";
    for (const File& f : files) {
      const Stored& v = stored[f.stored];
      s << "    {std::string_view(" << literal(f.key) << ", " << f.key.size() << "), " << v.offset << "u, "
        << v.compressed.size() << "u, " << v.content.size() << "u},\n";
    }
    s << "};\n\nconstexpr std::uint32_t kDisplacements[] = {";
    for (std::size_t i = 0; i < hash.displacements.size(); ++i) s << (i ? ", " : "") << hash.displacements[i] << "u";
    s << "};\n\nconstexpr std::uint32_t kSlots[] = {";
    for (std::size_t i = 0; i < hash.slots.size(); ++i) s << (i ? ", " : "") << hash.slots[i] << "u";
    s << "};\n\n";
  }
  s << "}  // namespace\n\n"
    << "const corvalendix::config::AssetBundle& " << prefix << "_bundle();\n\n"
    << "const corvalendix::config::AssetBundle& " << prefix << "_bundle() {\n"
    << "  static const corvalendix::config::AssetBundle bundle{\n"
    << "      " << prefix << "_blob, " << blob_size << "u,\n";
  if (files.empty())
    s << "      {}, {}, {},\n";
  else
    s << "      kEntries, kDisplacements, kSlots,\n";
  s << "      0x" << std::hex << hash.hash_key << std::dec << "ULL};\n"
    << "  return bundle;\n}\n";
  return s.str();
}

void run(const fs::path& input, const fs::path& output_arg, const std::string& prefix) {
  if (!valid_symbol(prefix)) throw Failure("symbol prefix '" + prefix + "' is not a C identifier");
  std::vector<File> files = list_files(input);

  std::error_code ec;
  fs::create_directories(output_arg, ec);
  if (ec) throw Failure("cannot create output folder " + quoted(output_arg) + ": " + ec.message());
  const fs::path output = fs::absolute(output_arg, ec);
  if (ec) throw Failure("cannot resolve output folder " + quoted(output_arg) + ": " + ec.message());
  const fs::path cache = output / (prefix + "_cache");
  fs::create_directories(cache, ec);
  if (ec) throw Failure("cannot create cache folder " + quoted(cache) + ": " + ec.message());

  // Identical files share one stored value; stored values follow the sorted keys.
  std::vector<Stored> stored;
  std::map<std::string, std::size_t> by_digest;
  for (File& f : files) {
    std::string content = read_file(f.path);
    std::string digest = sha256_hex(content);
    auto [it, inserted] = by_digest.emplace(digest, stored.size());
    if (inserted) {
      Stored s;
      s.digest = std::move(digest);
      s.content = std::move(content);
      choose_level(s);
      stored.push_back(std::move(s));
    }
    f.stored = it->second;
  }

  auto cache_name = [](const Stored& s) {
    return s.digest + ".q" + std::to_string(s.quality) + "w" + std::to_string(s.lgwin) + ".br";
  };
  std::vector<Stored*> jobs;
  for (Stored& s : stored) {
    // A cached stream is checked against the content, so a damaged cache cannot reach the build.
    if (auto cached = read_existing(cache / cache_name(s)); cached && decodes_to(*cached, s.content))
      s.compressed = std::move(*cached);
    else
      jobs.push_back(&s);
  }
  compress_all(jobs);
  for (Stored* s : jobs) {
    if (!s->error.empty()) throw Failure(s->error + " (content " + s->digest + ")");
    write_file(cache / cache_name(*s), s->compressed);
  }

  std::string blob;
  for (Stored& s : stored) {
    s.offset = blob.size();
    blob += s.compressed;
  }

  std::vector<std::string_view> keys;
  for (const File& f : files) keys.push_back(f.key);
  auto hash = build_perfect_hash(keys);
  if (!hash) throw Failure("no perfect hash found for " + std::to_string(keys.size()) + " keys");

  const fs::path blob_path = output / (prefix + "_blob.bin");
  write_if_changed(blob_path, blob);
  write_if_changed(output / (prefix + "_blob.S"), assembly(prefix, blob_path));
  write_if_changed(output / (prefix + "_table.cpp"), table_source(prefix, files, stored, *hash, blob.size()));

  // Streams of contents that are gone would only pile up.
  std::set<std::string> used;
  for (const Stored& s : stored) used.insert(cache_name(s));
  for (const auto& entry : fs::directory_iterator(cache, ec)) {
    if (used.count(entry.path().filename().string())) continue;
    std::error_code remove_ec;
    fs::remove(entry.path(), remove_ec);
    if (remove_ec) std::cerr << "embed_assets: warning: cannot remove " << quoted(entry.path()) << ": "
                             << remove_ec.message() << "\n";
  }
  if (ec) std::cerr << "embed_assets: warning: cannot list " << quoted(cache) << ": " << ec.message() << "\n";

  std::uint64_t total = 0;
  for (const File& f : files) total += stored[f.stored].content.size();
  std::cout << "embed_assets: " << files.size() << " keys, " << stored.size() << " stored values, " << blob.size()
            << " bytes compressed of " << total << " (" << jobs.size() << " compressed this run)\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <input-dir> <output-dir> <symbol-prefix>\n";
    return 2;
  }
  try {
    run(argv[1], argv[2], argv[3]);
  } catch (const Failure& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: unexpected error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
