#pragma once

// A TLS key and a self-signed certificate made afresh for a test, so HTTPS servers on loopback
// need no files from anywhere.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vellora::testing {

class TestCertificate {
 public:
  // `names`: the subject alternative names, as "DNS:localhost,IP:127.0.0.1".
  explicit TestCertificate(const std::string& names = "DNS:localhost,IP:127.0.0.1");

  X509* Certificate() const { return certificate_.get(); }
  EVP_PKEY* Key() const { return key_.get(); }
  // The certificate in PEM form, for a client to trust.
  void WritePem(const std::filesystem::path& file) const;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate_{nullptr, &X509_free};
};

}  // namespace vellora::testing
