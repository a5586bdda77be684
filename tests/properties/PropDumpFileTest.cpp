// The property dump the conversion engine reads beside an item: written
// over the last item's in place, it holds this item's properties whole or
// is not there at all, never a part of them or an earlier item's tail.
#include "platform/FullDisk.h"
#include "properties/PropDumpFile.h"
#include "store/NamedPropMap.h"
#include "store/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A body of the given size, then a subject.
void FillItem(CPropertyList& props, qsizetype bodySize)
{
    props.AddHeld(0x1000, 0x001E, QByteArray(bodySize, 'b'));
    props.AddHeld(0x0037, 0x001F, QByteArray("s\0u\0b\0", 6));
}

// A disk that is full past the given size, for one scope.
class CFullPast
{
public:
    explicit CFullPast(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFullPast()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

TEST(PropDumpFile, ADumpTheDiskCannotTakeWholeIsNotThere)
{
    constexpr qsizetype kRoom = 100 * 1024;
    constexpr qsizetype kBigBody = 300 * 1024;
    const struct
    {
        const char* name;
        qsizetype oldBody;  // the last item's, written before; -1: no file
        qsizetype body;
        // Room for the body's record alone (a large write's worth), not
        // for the subject's after it; else kRoom.
        bool roomForTheBodyOnly;
        bool fits;
    } cases[] = {
        {"new, fits", -1, 1000, false, true},
        {"over a longer one, fits", 3 * kRoom, 1000, false, true},
        {"new, past the room", -1, kBigBody, false, false},
        {"over a longer one, past the room", 9 * kRoom, kBigBody, false, false},
        {"new, room up to a record's end", -1, kBigBody, true, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CNamedPropMap names;
    const QString path = dir.filePath(QStringLiteral("11comtextjj.tProp"));
    const QString whole = dir.filePath(QStringLiteral("whole.tProp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.oldBody >= 0) {
            CPropertyList old;
            FillItem(old, c.oldBody);
            WritePropFile(old, path, names);
            ASSERT_GT(QFile(path).size(), kRoom);
        }
        CPropertyList props;
        FillItem(props, c.body);
        WritePropFile(props, whole, names);
        // The body's record: all but the subject's (2 + 2 + 2 + "FAKE" + 4 + 6 bytes).
        const qsizetype room = c.roomForTheBodyOnly ? QFile(whole).size() - 20 : kRoom;
        bool written = false;
        QString reason;
        {
            CFullPast full(static_cast<rlim_t>(room));
            written = WritePropFile(props, path, names, &reason);
        }
        EXPECT_EQ(written, c.fits);
        if (c.fits) {
            EXPECT_EQ(ReadAll(path), ReadAll(whole));
        } else {
            EXPECT_FALSE(QFile::exists(path)) << QFile(path).size() << " bytes there";
            // The dump is a work file: a limit reached there is said so.
            EXPECT_EQ(reason, kWorkFileTooLargeText);
        }
    }
}

} // namespace
