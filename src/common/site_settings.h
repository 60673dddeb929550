#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "common/result.h"

namespace orvel {

// The largest answer kept unless the settings say otherwise: 8 MiB.
inline constexpr qint64 kDefaultMaxPageBytes = 8 * 1024 * 1024;
// How long one page may take unless the settings say otherwise.
inline constexpr int kDefaultPageTimeoutMs = 120000;

// Why `value` is not an origin (scheme://host[:port] and an optional trailing slash, nothing
// else) with one of `schemes` (lower case); empty when it is one.
QString OriginProblem(const QString& value, const QStringList& schemes);

// A key of [Sites] that belongs to one site: its profile declares it, with its rule and the
// words the settings dialog shows for it.
struct SiteSettingKey {
    enum class Kind { Origin, File };
    QString name;  // as written in sites.ini
    Kind kind = Kind::Origin;
    QString label;  // the field's label
    QString help;   // where to find the value, in a line or two
    // Why a value that is not empty cannot be taken; empty when it can. An empty value is
    // taken: it is told when a run of its site starts.
    std::function<QString(const QString& value)> problem;
    // Why a run of its site cannot start with a value that is not empty, beyond `problem` (a
    // file that cannot be read): asked when that run starts and by the settings dialog, never
    // when the file is read, so that a run of the other site never looks.
    std::function<QString(const QString& value)> startProblem;
};

// sites.ini: the sites' own keys, the start page and the pacing.
struct SiteSettings {
    QString file;  // the file these were read from, for messages that send the user there
    // The values of [Sites] but StartPage, by key, as written (spaces around them aside). Only
    // the sites' profiles know what they mean.
    QHash<QString, QString> sites;
    QString startPage = QStringLiteral("about:blank");
    int landingPauseMs = 1000;
    int listPauseMs = 300;
    int detailPauseMs = 300;
    int targetPauseMs = 1000;
    // A navigation that has not completed after this long has failed.
    int navigationTimeoutMs = 60000;
    // Tries after the first for a page that did not come (or came with a passing error), the
    // pause before the first of them (doubled for each further one), and how many such pages in
    // a row end the run (0: never).
    int retries = 3;
    int retryPauseMs = 2000;
    int stopAfterFailures = 10;
    // A site-1 page not complete after this long is abandoned like one that did not come.
    int pageTimeoutMs = kDefaultPageTimeoutMs;
    // A page answer larger than this is abandoned.
    qint64 maxPageBytes = kDefaultMaxPageBytes;

    // A refresh reads a detail page again once its recorded copy is this many days old.
    int refreshMaxAgeDays = 30;

    // Pauses and time-outs above an hour are refused: they would only come from a slip of the
    // keyboard.
    static constexpr int kMaxPauseMs = 3600 * 1000;

    QString Value(const QString& key) const { return sites.value(key); }
    // The origin set for `key`, without a trailing slash: origins are joined with paths that
    // begin with "/".
    QString Origin(const QString& key) const;
    // The origin of `key`, or an error naming the key and the file to set it in when it is
    // empty: a run of its site cannot start without it.
    Result<QString> RequiredOrigin(const QString& key) const;
    // The value of `key` checked by its rule, or an error naming the key, what is wrong and the
    // file: for settings read without the sites' keys.
    Result<void> Check(const SiteSettingKey& key) const;

    // Far more than any settings file needs; what is larger is no settings file.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Reads the file. A missing or unreadable file is an error, and so is one that is no regular
    // file or is over kMaxFileBytes; missing keys keep the defaults. In [Sites], StartPage and
    // the keys of `siteKeys` are known; a value a site key's rule refuses is an error that names
    // the line, the key and what is wrong.
    static Result<SiteSettings> Load(const QString& path, const QList<SiteSettingKey>& siteKeys);
    // As above, taking every key of [Sites] unchecked: each site's profile checks its own when a
    // run of it starts.
    static Result<SiteSettings> Load(const QString& path);
    // Reads the file's content (UTF-8; CR LF, LF and a lone CR end a line alike). `path` only
    // names the file in the error text.
    static Result<SiteSettings> Parse(const QByteArray& content, const QString& path,
                                      const QList<SiteSettingKey>& siteKeys);
    static Result<SiteSettings> Parse(const QByteArray& content, const QString& path);

  private:
    static Result<SiteSettings> Read(const QByteArray& content, const QString& path,
                                     const QList<SiteSettingKey>* siteKeys);
};

}  // namespace orvel
