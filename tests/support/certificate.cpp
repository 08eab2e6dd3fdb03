/*
 * Makes a fresh P-256 key and a certificate signed by that same key, with its subject as its
 * issuer, valid from an hour ago to a day ahead, marked as a CA and carrying the caller's subject
 * alternative names; WritePem saves it for a client to trust. The constructor sets every field and
 * extension before signing, since the signature covers only what is already there, and any failure
 * throws.
 */
#include "support/certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace vellora::testing {
namespace {

void AddExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are both this certificate, as it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
  // Freed whether or not it was added, before any throw.
  X509_EXTENSION_free(extension);
  if (!added) throw std::runtime_error("cannot add a certificate extension");
}

}  // namespace

TestCertificate::TestCertificate(const std::string& names) {
  key_.reset(EVP_EC_gen("P-256"));
  certificate_.reset(X509_new());
  X509* const certificate = certificate_.get();
  if (!key_ || certificate == nullptr) throw std::runtime_error("cannot make a key");
  // The value 2 means X.509 version 3, which extensions need.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key_.get());
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vellora test"), -1, -1, 0);
  X509_set_issuer_name(certificate, subject);
  // Its own issuer: a client that trusts this file trusts the server.
  AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate, NID_subject_alt_name, names);
  if (X509_sign(certificate, key_.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the certificate");
  }
}

void TestCertificate::WritePem(const std::filesystem::path& file) const {
  std::FILE* const out = std::fopen(file.c_str(), "w");
  const bool written = out != nullptr && PEM_write_X509(out, certificate_.get()) == 1;
  // The file is closed whenever it opened, even after a failed write, before the throw.
  if (out == nullptr || std::fclose(out) != 0 || !written) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace vellora::testing
