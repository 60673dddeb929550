#pragma once

#include <QByteArray>
#include <QString>

#include "common/result.h"

// OpenSSL's certificate store, as its own headers declare it.
struct x509_store_st;

namespace orvel {

// Several times the system's own bundle; what is larger is no bundle to read.
constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

// The PEM bundle in `path` when it is a regular file of at most kMaxCaFileBytes holding at
// least one certificate that can be read (as curl reads a CA bundle); otherwise why not.
Result<QByteArray> ReadCaFile(const QString& path);

// How many certificates a PEM bundle holds, read the way curl reads its CA bundle; each is
// added to `store` when one is given.
int AddPemCertificates(const QByteArray& pem, x509_store_st* store);

}  // namespace orvel
