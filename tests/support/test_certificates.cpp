// The certificates made at build time for the tests (make_test_certs.cmake).
#include "support/https_test_server.h"

namespace orvel::testing {

namespace {

std::string CertificateName(HttpsTestServer::Certificate certificate) {
    switch (certificate) {
        case HttpsTestServer::Certificate::SelfSigned:
            return "selfsigned";
        case HttpsTestServer::Certificate::WrongName:
            return "wrongname";
        case HttpsTestServer::Certificate::Trusted:
            break;
    }
    // Trusted leaves the switch by its break and ends here, so each path returns a name.
    return "server";
}

}  // namespace

std::string TestCertificate(const std::string& name) {
    return std::string(ORVEL_TEST_CERT_DIR) + "/" + name;
}

// Both paths come from one name, so certificate and key match: SelfSigned gives selfsigned.pem and
// selfsigned.key.
HttpsTestServer::HttpsTestServer(Certificate certificate)
    : HttpsTestServer(TestCertificate(CertificateName(certificate) + ".pem"),
                      TestCertificate(CertificateName(certificate) + ".key")) {}

}  // namespace orvel::testing
