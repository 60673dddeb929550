/*
 * Exercises file identity and file replacement against a real temporary folder, with real links,
 * FIFOs and a small mounted disk. A replacement goes through Open, then Write or a library writing
 * to NativeName, then Commit. The tests look at the folder's entries and the target's bytes
 * between these steps, since the promise is about what others can see at each moment. Refusals and
 * failures are judged by the error text and by the folder being as it was.
 */
#include "common/safe_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "qstring_printer.h"
#include "support/file_bytes.h"
#include "support/small_filesystem.h"

namespace orvel {
namespace {

// Gives each test a folder of its own, removed with the fixture, so a listing of it shows exactly
// what the test and the code under test have made.
class SafeFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The system calls take bytes, so a path is encoded the way QFile encodes it and both reach
    // the same file.
    static QByteArray Native(const QString& path) { return QFile::encodeName(path); }
    // Whether this file system has unnamed files; without them a kill can leave a temporary.
    bool UnnamedFilesHere() const {
        // Asks by trying: O_TMPFILE takes the folder, not a file name, and the file it makes
        // vanishes when the descriptor is closed, so the probe leaves no entry behind.
        const int fd = ::open(Native(dir_.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
    QStringList Entries() const {
        // Hidden brings in dot files, where a temporary could lurk, and System brings in FIFOs and
        // links to nothing. Without both flags a leftover could go unnoticed.
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// One file by any way of reaching it, links followed; a name where nothing is names no file.
TEST_F(SafeFilesTest, SameFileIsOneDeviceAndInode) {
    Write("a.csv", "a");
    // The same bytes as a.csv but another inode: a comparison by content would wrongly call them
    // one file.
    Write("copy.csv", "a");
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    ASSERT_EQ(::symlink(Native(Path("a.csv")).constData(), Native(Path("link.csv")).constData()),
              0);
    ASSERT_EQ(::link(Native(Path("a.csv")).constData(), Native(Path("hard.csv")).constData()), 0);
    // A relative target is resolved from the folder that holds the link, so here/a.csv leads back
    // to a.csv in the test's folder.
    ASSERT_EQ(::symlink(".", Native(Path("here")).constData()), 0);
    // gone.csv is never made, so this link leads nowhere.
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
        // The answer must not depend on which path comes first, so each pair is asked both ways.
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
}

// Until Commit() the new file has no name: a writer killed at any moment before leaves the old
// file and nothing beside it. One dropped uncommitted leaves the same.
TEST_F(SafeFilesTest, AReplacementIsSeenOnlyWhenCommitted) {
    using testing::ReadFile;
    Write("out.csv", "old");
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Open(Path("out.csv")));
        ASSERT_TRUE(file.Write("new, first half"));
        // The listing is checked only where unnamed files exist; elsewhere a temporary with a name
        // may stand beside the old file until the commit.
        if (UnnamedFilesHere()) {
            EXPECT_EQ(Entries(), QStringList{"out.csv"});
        }
        EXPECT_EQ(ReadFile(Path("out.csv")), "old");
    }
    // The block ended without a Commit, so destroying the object had to discard the half-written
    // file.
    EXPECT_EQ(Entries(), QStringList{"out.csv"});
    EXPECT_EQ(ReadFile(Path("out.csv")), "old");

    // This one object serves two replacements: after its commit it is opened again for book.xlsx.
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Path("out.csv")));
    ASSERT_TRUE(file.Write("new"));
    ASSERT_TRUE(file.Commit(Durability::Synced));
    EXPECT_EQ(Entries(), QStringList{"out.csv"});
    EXPECT_EQ(ReadFile(Path("out.csv")), "new");

    // A library that writes only to a name writes the very file.
    ASSERT_TRUE(file.Open(Path("book.xlsx")));
    // The stream opens the pending file a second time through its name, without using the
    // descriptor that the object holds.
    std::FILE* stream = std::fopen(file.NativeName().constData(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(std::fputs("written by name", stream), 0);
    // fputs may leave the text in the stream's buffer. Closing before Commit pushes it into the
    // file; otherwise an empty file could be put in place.
    ASSERT_EQ(std::fclose(stream), 0);
    if (UnnamedFilesHere()) {
        EXPECT_EQ(Entries(), QStringList{"out.csv"});
    }
    ASSERT_TRUE(file.Commit(Durability::Plain));
    EXPECT_EQ(ReadFile(Path("book.xlsx")), "written by name");
}

// No regular file where it goes: refused before anything is made, and a FIFO never blocks.
TEST_F(SafeFilesTest, AReplacementGoesOnlyWhereARegularFileIsOrNothing) {
    ASSERT_EQ(::mkfifo(Native(Path("fifo.csv")).constData(), 0600), 0);
    // out.csv does not exist in this test, and the link is still refused: what counts is the link
    // at the name itself, not what it leads to.
    ASSERT_EQ(::symlink("out.csv", Native(Path("link.csv")).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(Path("folder.csv")));
    const QStringList before = Entries();
    for (const char* name : {"fifo.csv", "link.csv", "folder.csv"}) {
        SCOPED_TRACE(name);
        ReplacementFile file;
        const Result<void> opened = file.Open(Path(name));
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.ErrorText().contains(Path(name))) << opened.ErrorText().toStdString();
        // A refused Open leaves no descriptor held.
        EXPECT_EQ(file.Descriptor(), -1);
        EXPECT_EQ(Entries(), before);
    }
    ReplacementFile file;
    // Here the folder is what is missing, and the message has to name it.
    const Result<void> opened = file.Open(Path("missing/out.csv"));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.ErrorText().contains(Path("missing"))) << opened.ErrorText().toStdString();
}

// A disk that fills up while the file is written: the old file stays and the new one is gone,
// the message naming the file and the system's reason.
TEST_F(SafeFilesTest, AReplacementThatCannotBeWrittenLeavesNothing) {
    // The disk holds 64 KiB and the write below is 256 KiB, so it must run out of space whatever
    // the file system takes for itself.
    testing::SmallFilesystem disk(64 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "needs root to mount a small file system";
    const QString path = disk.FilePath("out.csv");
    {
        // The block closes the old file, so its bytes are on the disk before the replacement
        // starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QStringList before = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    ReplacementFile file;
    ASSERT_TRUE(file.Open(path));
    const Result<void> written = file.Write(QByteArray(256 * 1024, 'x'));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.ErrorText().contains(path)) << written.ErrorText().toStdString();
    // ENOSPC is turned into text by the same Qt function, so the comparison holds in any system
    // language.
    EXPECT_TRUE(written.ErrorText().contains(qt_error_string(ENOSPC)))
        << written.ErrorText().toStdString();
    // A failed Write has to stick: if Commit succeeded now, the cut-off content would replace the
    // good file.
    EXPECT_FALSE(file.Commit(Durability::Plain));
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(testing::ReadFile(path), "old");
}

}  // namespace
}  // namespace orvel
