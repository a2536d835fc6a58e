/*
 * Makes a throw-away certificate authority for TLS tests and issues server certificates signed by
 * it. The constructor creates the CA once, keeps its certificate and key as PEM text and writes
 * the certificate to a file that a client can be told to trust. Each issue() call parses that text
 * again and signs a new key's certificate, so no OpenSSL object outlives a call. Both paths build
 * on new_cert and add_ext, and both sign last, because the signature covers every field and
 * extension.
 */
#include "upstream/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace corvalendix::testing {

namespace {

// One deleter serves the three handle types, the overload being picked by pointer type, so handles
// are also freed when fail() throws.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;
using Bio = std::unique_ptr<BIO, Deleter>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test CA: ") + what); }

Key new_key() {
  Key k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!k) fail("key generation");
  return k;
}

// With no cipher given, the key is written unencrypted, so key_from_pem can read it back without a
// password.
std::string to_pem(EVP_PKEY* key) {
  Bio b(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PrivateKey(b.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) fail("key to PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  // The bytes belong to the BIO, so they are copied into the string before b is freed.
  return std::string(data, static_cast<std::size_t>(n));
}

std::string to_pem(X509* cert) {
  Bio b(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(b.get(), cert)) fail("certificate to PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

Key key_from_pem(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
  if (!k) fail("key from PEM");
  return k;
}

Cert cert_from_pem(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (!c) fail("certificate from PEM");
  return c;
}

// Some values are computed from the certificates in the context: "hash" digests the public key of
// cert, and "keyid" copies the issuer's subject key identifier. Those must be set before this is
// called.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("extension");
  // -1 appends the extension. X509_add_ext stores a copy, so ext is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Fills in what the CA and server certificates have in common. Issuer, extensions and signature
// are left to the caller.
Cert new_cert(EVP_PKEY* key, const char* common_name) {
  Cert c(X509_new());
  // Version numbers are stored from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Keeps the serial within 16 bytes when encoded: a first byte of 0xF3 would need an extra zero
  // byte in front to stay positive, while 0x73 does not.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  // Starting an hour in the past tolerates a clock that runs slightly behind; the end is two days
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 2 * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvalendix tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return c;
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& dir) {
  Key key = new_key();
  Cert ca = new_cert(key.get(), "Corvalendix test CA");
  // Subject and issuer are the same name, and the CA's own key signs below, which makes this a
  // self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (!X509_sign(ca.get(), key.get(), EVP_sha256())) fail("signing the CA");
  ca_pem_ = to_pem(ca.get());
  ca_key_pem_ = to_pem(key.get());
  std::filesystem::create_directories(dir);
  ca_file_ = dir / "test-ca.pem";
  std::ofstream(ca_file_, std::ios::binary) << ca_pem_;
}

ServerCertificate TestCa::issue(const std::vector<std::string>& alt_names) const {
  Key ca_key = key_from_pem(ca_key_pem_);
  Cert ca = cert_from_pem(ca_pem_);
  Key key = new_key();
  Cert c = new_cert(key.get(), "Corvalendix test server");
  X509_set_issuer_name(c.get(), X509_get_subject_name(ca.get()));
  add_ext(c.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(c.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_ext(c.get(), ca.get(), NID_subject_key_identifier, "hash");
  // "always" makes this fail if the CA has no subject key identifier, so the one added in the
  // constructor is required.
  add_ext(c.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  std::string san;
  // Entries must carry their type prefix, as they are only joined: {"DNS:a.test", "DNS:b.test"}
  // becomes "DNS:a.test,DNS:b.test". An empty list leaves the extension out.
  for (const auto& n : alt_names) san += (san.empty() ? "" : ",") + n;
  if (!san.empty()) add_ext(c.get(), ca.get(), NID_subject_alt_name, san.c_str());
  if (!X509_sign(c.get(), ca_key.get(), EVP_sha256())) fail("signing the server certificate");
  // The server certificate comes first and its issuer after it, the order TLS expects in a chain
  // file.
  return ServerCertificate{to_pem(c.get()) + ca_pem_, to_pem(key.get())};
}

}  // namespace corvalendix::testing
