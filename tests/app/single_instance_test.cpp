#include "app/window/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "support/event_wait.h"
#include "support/scoped_env.h"

namespace orvel {
namespace {

QString UniqueName() {
    return QStringLiteral("Orvel_Search_test_") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstIsGone) {
    const QString name = UniqueName();
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(first->TryAcquire());
    EXPECT_FALSE(SingleInstance(name).TryAcquire());
    first.reset();
    EXPECT_TRUE(SingleInstance(name).TryAcquire());
}

TEST(SingleInstanceTest, LockOfACrashedProcessIsTakenOver) {
    const QString name = UniqueName();
    const SingleInstance probe(name);
    // A lock in the engine's own format, then its owner swapped for a process that has ended.
    QByteArray contents;
    {
        QLockFile real(probe.LockPath());
        ASSERT_TRUE(real.tryLock(0));
        QFile f(probe.LockPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        contents = f.readAll();
        real.unlock();
    }
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    contents = QByteArray::number(child) + contents.mid(contents.indexOf('\n'));
    {
        QFile f(probe.LockPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    SingleInstance next(name);
    EXPECT_TRUE(next.TryAcquire());
}

using testing::ScopedEnv;

TEST(SingleInstanceTest, LockIsTheSessionsOwnElseNamedForTheUser) {
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ASSERT_TRUE(runtime.isValid() && temp.isValid());
    const QString uid = QString::number(::getuid());
    const struct {
        const char* name;
        QByteArray runtimeDir;  // null: unset
        QString expected;
    } cases[] = {
        {"runtime folder", runtime.path().toUtf8(), runtime.filePath("Orvel_Search.lock")},
        {"no runtime folder", QByteArray(), temp.filePath("Orvel_Search-" + uid + ".lock")},
        {"empty runtime folder", QByteArray(""), temp.filePath("Orvel_Search-" + uid + ".lock")},
        {"runtime folder gone", runtime.filePath("gone").toUtf8(),
         temp.filePath("Orvel_Search-" + uid + ".lock")},
    };
    const ScopedEnv tmpdir("TMPDIR", temp.path().toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        SingleInstance guard;
        EXPECT_EQ(guard.LockPath(), c.expected);
        ASSERT_TRUE(guard.TryAcquire());
        EXPECT_TRUE(QFile::exists(c.expected));
    }
}

TEST(SingleInstanceTest, SecondProgramStartEndsWithCodeOneAndNoWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());  // a session of its own
    env.insert(QStringLiteral("HOME"), dir.path());             // and a browser profile of its own
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = QStringLiteral(ORVEL_BIN_DIR "/orvel");
    const QString lock = dir.filePath(QStringLiteral("Orvel_Search.lock"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testing::WaitUntil([&] { return QFile::exists(lock); }, 30000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();  // as a crash would: the lock stays behind
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_TRUE(QFile::exists(lock));
    // The next start is not blocked by it: it takes the lock over.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(program, {});
    ASSERT_TRUE(third.waitForStarted());
    const QByteArray thirdPid = QByteArray::number(third.processId());
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
            QFile f(lock);
            return f.open(QIODevice::ReadOnly) && f.readLine().trimmed() == thirdPid;
        },
        30000))
        << "exit code " << third.exitCode();
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(30000);
}

}  // namespace
}  // namespace orvel
