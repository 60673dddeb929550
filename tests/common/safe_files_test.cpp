#include "common/safe_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qstring_printer.h"

namespace orvel {
namespace {

class SafeFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray Native(const QString& path) { return QFile::encodeName(path); }

    QTemporaryDir dir_;
};

// One file by any way of reaching it, links followed; a name where nothing is names no file.
TEST_F(SafeFilesTest, SameFileIsOneDeviceAndInode) {
    Write("a.csv", "a");
    Write("copy.csv", "a");
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    ASSERT_EQ(::symlink(Native(Path("a.csv")).constData(), Native(Path("link.csv")).constData()),
              0);
    ASSERT_EQ(::link(Native(Path("a.csv")).constData(), Native(Path("hard.csv")).constData()), 0);
    ASSERT_EQ(::symlink(".", Native(Path("here")).constData()), 0);
    ASSERT_EQ(::symlink(Native(Path("gone.csv")).constData(), Native(Path("dangling")).constData()),
              0);
    const struct {
        const char* name;
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {"one name", Path("a.csv"), Path("a.csv"), true},
        {"another spelling", Path("sub/../a.csv"), Path("./a.csv"), true},
        {"a symbolic link", Path("link.csv"), Path("a.csv"), true},
        {"a hard link", Path("hard.csv"), Path("a.csv"), true},
        {"through a linked folder", Path("here/a.csv"), Path("a.csv"), true},
        {"two links to one file", Path("here/link.csv"), Path("hard.csv"), true},
        {"a copy", Path("copy.csv"), Path("a.csv"), false},
        {"nothing and a file", Path("none.csv"), Path("a.csv"), false},
        {"a link to nothing and its name", Path("dangling"), Path("gone.csv"), false},
        {"nothing yet, the same place", Path("here/new.csv"), Path("sub/../new.csv"), true},
        {"nothing yet, under a missing folder", Path("x/y/new.csv"), Path("here/x/y/new.csv"),
         true},
        {"nothing yet, other names", Path("new.csv"), Path("other.csv"), false},
        {"nothing yet, other folders", Path("sub/new.csv"), Path("new.csv"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(c.a, c.b), c.same);
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
}

}  // namespace
}  // namespace orvel
