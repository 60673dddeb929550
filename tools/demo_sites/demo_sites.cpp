// Sample sites for a demonstration on this machine: site 1 over HTTPS with a certificate made at
// start, site 2 over HTTP, both on 127.0.0.1, holding invented agencies of a few prefectures.
// In each prefecture one municipality fails every other request (a run shows a retry) and one
// always answers 503 (a run shows a gap and writes the gap report).
//
// Usage: orvel_demo_sites DIR
// Writes DIR/sites.ini pointing at the sites (and the certificates beside it), then serves until
// SIGINT or SIGTERM, or until the process that started it ends. SIGUSR1 changes the sites as a
// month would: in the first municipality of each prefecture one agency is new, one is gone and
// one has a new telephone number, so that the next run shows a change report.

#include <pthread.h>
#include <sys/prctl.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/site2_server.h"

namespace {

using orvel::testing::HttpsReply;
using orvel::testing::HttpsRequest;
using orvel::testing::HttpsTestServer;
using orvel::testing::Site1FakeSite;
using orvel::testing::Site1TestAgency;
using orvel::testing::Site2Agency;
using orvel::testing::Site2Server;

// A municipality of the sample: how many agencies it has, and its fault.
enum class Fault { None, Transient, Lasting };
struct SampleCity {
    QString code;  // as in data/municipalities.csv
    int agencies = 0;
    Fault fault = Fault::None;
};
struct SamplePrefecture {
    int code = 0;
    QString key;  // site 2 puts it in its paths
    QString name;
    std::vector<SampleCity> cities;  // the others of the prefecture have no agency
};

const std::vector<SamplePrefecture>& Sample() {
    static const std::vector<SamplePrefecture> sample = {
        {31,
         QStringLiteral("tottori"),
         QStringLiteral("鳥取県"),
         {{QStringLiteral("31201"), 3, Fault::None},       // 鳥取市
          {QStringLiteral("31202"), 2, Fault::Transient},  // 米子市
          {QStringLiteral("31203"), 2, Fault::None},       // 倉吉市
          {QStringLiteral("31204"), 1, Fault::Lasting}}},  // 境港市
        {37,
         QStringLiteral("kagawa"),
         QStringLiteral("香川県"),
         {{QStringLiteral("37201"), 3, Fault::None},       // 高松市
          {QStringLiteral("37202"), 2, Fault::Transient},  // 丸亀市
          {QStringLiteral("37203"), 1, Fault::Lasting},    // 坂出市
          {QStringLiteral("37204"), 2, Fault::None}}},     // 善通寺市
    };
    return sample;
}

const QString kFailsOnce = QStringLiteral("（一度失敗し、次は応答）");
const QString kFailsAlways = QStringLiteral("（いつも 503）");

// Plainly invented: names no real business carries, 000 phone numbers, example.jp sites.
const QStringList kNames = {QStringLiteral("見本不動産"), QStringLiteral("試し住宅販売"),
                            QStringLiteral("架空ハウジング")};
const QStringList kKana = {QStringLiteral("ミホンフドウサン"),
                           QStringLiteral("タメシジュウタクハンバイ"),
                           QStringLiteral("カクウハウジング")};

struct Invented {
    QString code;  // the agency's number on both sites
    QString name;
    QString kana;
    QString address;
    QString phone;
    QString fax;
    QString license;
    QString homepage;
};

Invented InventAgency(const SamplePrefecture& p, const SampleCity& c, const QString& cityName,
                      int n) {
    Invented a;
    a.code = c.code + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
    a.name = QStringLiteral("(株)") + cityName + kNames.at((n - 1) % kNames.size());
    if (n > kNames.size()) a.name += QString::number(n);
    a.kana = kKana.at((n - 1) % kKana.size());
    a.address = p.name + cityName + QStringLiteral("見本町%1-1").arg(n);
    a.phone = QStringLiteral("000-%1-%2").arg(c.code.right(3)).arg(n, 4, 10, QLatin1Char('0'));
    a.fax = QStringLiteral("000-%1-%2").arg(c.code.right(3)).arg(n + 5000);
    a.license = p.name + QStringLiteral("知事(1)第%1号").arg(n, 5, 10, QLatin1Char('0'));
    a.homepage = QStringLiteral("https://mihon-%1-%2.example.jp/").arg(c.code).arg(n);
    return a;
}

Site1TestAgency Site1Agency(const Invented& a) {
    Site1TestAgency s;
    s.code = a.code.toStdString();
    s.name = a.name.toStdString();
    s.address = "〒000-0000　" + a.address.toStdString();
    s.phone = a.phone.toStdString();
    s.fax = a.fax.toStdString();
    s.access = "見本線&nbsp;見本駅&nbsp;徒歩5分";
    s.hours = "9:00～18:00";
    s.holidays = "水曜日";
    s.license = a.license.toStdString();
    s.representative = "見本　太郎";
    s.introduction = "この会社は見本です。実在しません。";
    s.services = {"売買仲介", "賃貸仲介"};
    s.homepage = a.homepage.toStdString();
    return s;
}

Site2Agency Site2AgencyOf(const Invented& a, int n) {
    Site2Agency s;
    s.kai_nm = a.name;
    s.kai_kn = a.kana;
    s.kai_no = a.code;
    s.datail_p = QStringLiteral("見本のための架空の会社です");
    s.syz1_pos = QStringLiteral("000-0000");
    s.syz1_nm1 = a.address;
    s.tel1 = a.phone;
    s.fax1 = a.fax;
    s.ensen_nm = QStringLiteral("見本線");
    s.eki_nm = QStringLiteral("見本駅");
    s.toho = QString::number(n + 2);
    s.bus = QStringLiteral("0");
    s.daihyo_n = QStringLiteral("見本 花子");
    s.kyujitsu1 = QStringLiteral("水曜日");
    s.eigyo_s = QStringLiteral("9:00");
    s.eigyo_e = QStringLiteral("18:00");
    s.kyokai_nm = QStringLiteral("見本協会");
    s.menkyo_n = a.license;
    s.hp_l = a.homepage;
    s.system_n = QStringLiteral("2020-04-01");
    s.features[0] = s.features[n % 27] = true;
    return s;
}

// The agencies a municipality lists, with their numbers. After the change the first
// municipality of a prefecture has lost its third agency, gained a fourth, and its second has
// a new telephone number: one of each kind of change.
std::vector<std::pair<int, Invented>> AgenciesOf(const SamplePrefecture& p, const SampleCity& c,
                                                 const QString& cityName, bool changed) {
    std::vector<std::pair<int, Invented>> agencies;
    const bool changes = changed && &c == &p.cities.front() && c.agencies >= 3;
    for (int n = 1; n <= c.agencies + (changes ? 1 : 0); ++n) {
        if (changes && n == 3) continue;
        Invented a = InventAgency(p, c, cityName, n);
        if (changes && n == 2) a.phone = QStringLiteral("000-%1-9999").arg(c.code.right(3));
        agencies.emplace_back(n, a);
    }
    return agencies;
}

// Puts the municipality's pages on both sites, replacing what they served before.
void Serve(Site1FakeSite& site1, Site2Server& site2, const SamplePrefecture& p, const SampleCity& c,
           const QString& cityName, bool changed) {
    std::vector<Site1TestAgency> list;
    QList<Site2Agency> agencies;
    for (const auto& [n, a] : AgenciesOf(p, c, cityName, changed)) {
        list.push_back(Site1Agency(a));
        site1.AddDetailPage(list.back().code, orvel::testing::Site1DetailPage(list.back()));
        agencies.append(Site2AgencyOf(a, n));
    }
    site1.AddListPage(c.code.toStdString(), 1,
                      orvel::testing::Site1ListPage(int(list.size()), list));
    site2.AddAgencies(p.key, c.code, agencies);
}

using Municipalities = std::vector<std::pair<QString, QString>>;  // code, name

// The municipalities of `prefecture` in the reference data.
orvel::Result<Municipalities> ReadMunicipalities(const QString& csv, int prefecture) {
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return orvel::Error{csv + QStringLiteral(": ") + file.errorString()};
    Municipalities cities;
    QTextStream in(&file);
    in.readLine();  // header
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(QLatin1Char(','));
        if (f.size() >= 3 && f[0].toInt() == prefecture) cities.emplace_back(f[1], f[2]);
    }
    if (cities.empty())
        return orvel::Error{csv + QStringLiteral(": no municipality of prefecture ") +
                            QString::number(prefecture)};
    return cities;
}

// A CA and a certificate it issued for 127.0.0.1, made with openssl in `dir`.
orvel::Result<void> MakeCertificates(const QString& dir) {
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0) {
        return orvel::Error{ext.fileName() + QStringLiteral(": ") + ext.errorString()};
    }
    ext.close();
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                        "/CN=orvel-demo-ca", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{QStringLiteral("req")} + ec +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                    "server.ext"},
    };
    for (const QStringList& args : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.start(QStringLiteral("openssl"), args);
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            return orvel::Error{QStringLiteral("openssl %1: %2%3")
                                    .arg(args.join(QLatin1Char(' ')), openssl.errorString(),
                                         QString::fromLocal8Bit(openssl.readAllStandardError()))};
        }
    }
    return {};
}

orvel::Result<void> WriteSettings(const QString& path, const QString& site1, const QString& site2,
                                  const QString& caFile) {
    QSaveFile file(path);
    const QString text =
        QStringLiteral(
            "; The sample sites of orvel_demo_sites on this machine; gone when they stop.\n"
            "[Sites]\nSite1Origin=%1\nSite2Origin=%2\nStartPage=about:blank\nCaFile=%3\n"
            "[Pacing]\nLandingPauseMs=50\nListPauseMs=50\nDetailPauseMs=50\nTargetPauseMs=50\n"
            "Retries=3\nRetryPauseMs=100\nStopAfterFailures=10\nNavigationTimeoutMs=20000\n"
            "MaxPageBytes=8388608\n")
            .arg(site1, site2, caFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return orvel::Error{path + QStringLiteral(": ") + file.errorString()};
    return {};
}

int Fail(const QString& message) {
    std::fprintf(stderr, "orvel_demo_sites: %s\n", message.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves sample sites for both sites on 127.0.0.1 and writes DIR/sites.ini for them."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("Folder for sites.ini and the certificates."));
    const QCommandLineOption municipalities(
        QStringLiteral("municipalities"),
        QStringLiteral("The reference data's municipalities (default: the source tree's)."),
        QStringLiteral("CSV"), QStringLiteral(ORVEL_MUNICIPALITIES_CSV));
    parser.addOption(municipalities);
    parser.process(app);
    if (parser.positionalArguments().size() != 1) parser.showHelp(2);
    const QString dir = QDir(parser.positionalArguments().first()).absolutePath();
    if (!QDir().mkpath(dir)) return Fail(dir + QStringLiteral(": cannot make the folder"));

    // Nothing stays behind the script that started the sites, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Blocked before the servers' threads start, so that only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (const auto made = MakeCertificates(dir); !made) return Fail(made.ErrorText());

    HttpsTestServer site1Server((dir + QStringLiteral("/server.pem")).toStdString(),
                                (dir + QStringLiteral("/server.key")).toStdString());
    Site1FakeSite site1(site1Server);
    Site2Server site2;
    std::vector<std::string> transient, lasting;  // list addresses of site 1
    // The municipality of each prefecture that SIGUSR1 changes, with its name.
    std::vector<std::pair<const SamplePrefecture*, QString>> changing;
    // Site 2's faulty paths and how they are named in the report at the end.
    std::vector<std::pair<QString, QString>> site2Faults;
    std::vector<std::pair<std::string, QString>> site1Faults;
    for (const SamplePrefecture& p : Sample()) {
        const auto cities = ReadMunicipalities(parser.value(municipalities), p.code);
        if (!cities) return Fail(cities.ErrorText());
        for (const auto& [code, name] : *cities) {
            const SampleCity* sample = nullptr;
            for (const SampleCity& c : p.cities)
                if (c.code == code) sample = &c;
            if (!sample) {
                // Site 2 answers 404 for a place it does not know; the site has an empty list.
                site2.AddAgencies(p.key, code, {});
                continue;
            }
            Serve(site1, site2, p, *sample, name, false);
            if (sample == &p.cities.front()) changing.emplace_back(&p, name);
            const std::string listPart = "m_adr[]=" + code.toStdString();
            const QString site2Path = QStringLiteral("/agency/%1/area/%2").arg(p.key, code);
            if (sample->fault == Fault::Transient) {
                transient.push_back(listPart);
                site2.FailAlternately(p.key, code, 503);
                site2Faults.emplace_back(site2Path, p.name + name + kFailsOnce);
            } else if (sample->fault == Fault::Lasting) {
                lasting.push_back(listPart);
                site2.FailFirst(p.key, code, 503, -1);
                site2Faults.emplace_back(site2Path, p.name + name + kFailsAlways);
            }
            if (sample->fault != Fault::None)
                site1Faults.emplace_back(
                    listPart, p.name + name +
                                  (sample->fault == Fault::Transient ? kFailsOnce : kFailsAlways));
        }
    }
    // The first request for a transient page, and every other one after it, fails.
    struct Faults {
        std::vector<std::string> transient, lasting;  // parts of the list addresses
        std::mutex mutex;
        std::map<std::string, int> asked;  // every faulty page's requests
    };
    auto faults = std::make_shared<Faults>();
    faults->transient = std::move(transient);
    faults->lasting = std::move(lasting);
    site1.SetOverride([faults](const HttpsRequest& request) -> std::optional<HttpsReply> {
        HttpsReply unavailable;
        unavailable.status = 503;
        unavailable.body = "<html><body>503 Service Unavailable</body></html>\n";
        std::lock_guard<std::mutex> lock(faults->mutex);
        for (const std::string& part : faults->lasting)
            if (request.target.find(part) != std::string::npos) {
                ++faults->asked[part];
                return unavailable;
            }
        for (const std::string& part : faults->transient)
            if (request.target.find(part) != std::string::npos && faults->asked[part]++ % 2 == 0)
                return unavailable;
        return std::nullopt;
    });

    if (!site1Server.Start()) return Fail(QStringLiteral("site 1 could not start"));
    if (!site2.Start()) return Fail(QStringLiteral("site 2 could not start"));
    const QString site1Origin = QString::fromStdString(site1Server.Origin());
    const QString settings = dir + QStringLiteral("/sites.ini");
    if (const auto written =
            WriteSettings(settings, site1Origin, site2.origin(), dir + QStringLiteral("/ca.pem"));
        !written)
        return Fail(written.ErrorText());
    std::printf("サイト1 (HTTPS): %s\nサイト2 (HTTP):  %s\n設定:            %s\n",
                site1Origin.toUtf8().constData(), site2.origin().toUtf8().constData(),
                settings.toUtf8().constData());
    std::fflush(stdout);

    int signal = 0;
    bool changed = false;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
        if (changed) continue;
        changed = true;
        QStringList names;
        for (const auto& [p, name] : changing) {
            Serve(site1, site2, *p, p->cities.front(), name, true);
            names << p->name + name;
        }
        std::printf("見本サイトを変更しました: %s で新規 1社・電話番号の変更 1社・掲載終了 1社\n",
                    names.join(QStringLiteral("、")).toUtf8().constData());
        std::fflush(stdout);
    }
    site1Server.Stop();
    QFile::remove(settings);

    // What the faults did: a page asked for more than once was tried again.
    QStringList lines;
    for (const auto& [part, label] : site1Faults) {
        std::lock_guard<std::mutex> lock(faults->mutex);
        if (const int asked = faults->asked[part])
            lines << QStringLiteral("  サイト1 %1: %2 回").arg(label).arg(asked);
    }
    const QStringList requested = site2.RequestedPaths();
    for (const auto& [path, label] : site2Faults)
        if (const qsizetype asked = requested.count(path))
            lines << QStringLiteral("  サイト2 %1: %2 回").arg(label).arg(asked);
    if (!lines.isEmpty())
        std::printf("問題のあるページが要求された回数（一回の取得で 2 回なら再試行で取得）:\n%s\n",
                    lines.join(QLatin1Char('\n')).toUtf8().constData());
    return 0;
}
