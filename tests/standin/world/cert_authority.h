// A throw-away certificate authority made at start, and the certificates the
// stand-in servers present: real chains, so clients really verify them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace standin::world {

struct IssuedCert {
  std::string certPem;
  std::string keyPem;
  std::string sha256;  // of the certificate's DER bytes, lower-case hexadecimal
};

class CertAuthority {
 public:
  CertAuthority();
  ~CertAuthority();
  CertAuthority(const CertAuthority&) = delete;
  CertAuthority& operator=(const CertAuthority&) = delete;

  const std::string& pem() const { return pem_; }
  IssuedCert issue(const std::vector<std::string>& dnsNames) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string pem_;
};

// A certificate signed by its own key, for the untrusted-certificate paths.
IssuedCert selfSigned(const std::vector<std::string>& dnsNames);

}  // namespace standin::world
