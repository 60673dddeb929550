/*
 * Reads PEM bundles of CA certificates with OpenSSL, through one parser that counts them and fills
 * a store when given one; the file check runs it without a store, so a bundle that passes holds
 * something that loading would find too.
 */
#include "site1/ca_bundle.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/safe_files.h"

namespace orvel {

int AddPemCertificates(const QByteArray& pem, X509_STORE* store) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) return 0;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    int count = 0;
    if (infos) {
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            if (X509* certificate = sk_X509_INFO_value(infos, i)->x509) {
                // Counted once parsed, whether or not the store takes it.
                ++count;
                if (store) X509_STORE_add_cert(store, certificate);
            }
        }
        // X509_STORE_add_cert takes its own reference to the certificate, so the whole list can go
        // here.
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    // The thread's error queue is shared with curl's own TLS calls.
    ERR_clear_error();
    return count;
}

Result<QByteArray> ReadCaFile(const QString& path) {
    const Result<QByteArray> read = ReadRegularFile(path, kMaxCaFileBytes);
    if (!read) return Error{QStringLiteral("%1: %2").arg(path, read.ErrorText())};
    const QByteArray& pem = *read;
    if (pem.isEmpty()) return Error{QStringLiteral("%1: 空のファイルです").arg(path)};
    if (AddPemCertificates(pem, nullptr) == 0)
        return Error{QStringLiteral("%1: 読み取れる証明書 (PEM) がありません").arg(path)};
    return pem;
}

}  // namespace orvel
