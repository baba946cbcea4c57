/*
 * Makes X.509 certificates with OpenSSL and hands them out as PEM text. The CertAuthority
 * constructor creates a P-256 key and a root certificate signed by that same key. issue() and
 * selfSigned() both go through leaf(), and differ in whose name and key the certificate is issued
 * under. Each leaf gets a fresh key, and its OpenSSL objects are freed once their text is copied
 * out, so just the authority's own pair lives as long as the object.
 */
#include "world/cert_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include <fmt/format.h>

namespace standin::world {
namespace {

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("couldn't make a key");
  return key;
}

// Needs the subject's public key to be set already when value is "hash", because that identifier
// is computed from it. X509_add_ext stores a copy, so the extension made here is still ours to
// free.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("bad certificate extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(const std::string& commonName, EVP_PKEY* key) {
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xff becomes 0x7f) keeps the serial within 16 DER bytes, with no extra
  // zero byte to mark it positive.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  // An hour back, so a clock a little behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

// Two names a.test and b.test give "DNS:a.test,DNS:b.test", the form the subjectAltName extension
// parses.
std::string sanList(const std::vector<std::string>& dnsNames) {
  std::string list;
  for (const auto& n : dnsNames) list += (list.empty() ? "DNS:" : ",DNS:") + n;
  return list;
}

std::string certPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // data points into the BIO's own memory, so the text must be copied before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(size));
  BIO_free(bio);
  return text;
}

std::string keyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(size));
  BIO_free(bio);
  return text;
}

std::string fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

IssuedCert leaf(const std::vector<std::string>& dnsNames, X509* issuer, EVP_PKEY* issuerKey) {
  EVP_PKEY* key = newKey();
  X509* cert = newCert(dnsNames.empty() ? "localhost" : dnsNames.front(), key);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : X509_get_subject_name(cert));
  addExtension(cert, issuer != nullptr ? issuer : cert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, issuer != nullptr ? issuer : cert, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, issuer != nullptr ? issuer : cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, issuer != nullptr ? issuer : cert, NID_subject_alt_name, sanList(dnsNames));
  // Signing comes last because the signature covers the names and extensions set above; a later
  // change would make it invalid.
  X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  IssuedCert issued{certPem(cert), keyPem(key), fingerprint(cert)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

}  // namespace

// Defined here so the header needs no OpenSSL types; that is also why the destructor has to be in
// this file, where Keys is complete.
struct CertAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

CertAuthority::CertAuthority() : keys_(std::make_unique<Keys>()) {
  keys_->key = newKey();
  keys_->cert = newCert("DO Devovu stand-in authority", keys_->key);
  X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
  addExtension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
  X509_sign(keys_->cert, keys_->key, EVP_sha256());
  pem_ = certPem(keys_->cert);
}

CertAuthority::~CertAuthority() {
  X509_free(keys_->cert);
  EVP_PKEY_free(keys_->key);
}

IssuedCert CertAuthority::issue(const std::vector<std::string>& dnsNames) const {
  return leaf(dnsNames, keys_->cert, keys_->key);
}

IssuedCert selfSigned(const std::vector<std::string>& dnsNames) { return leaf(dnsNames, nullptr, nullptr); }

}  // namespace standin::world
