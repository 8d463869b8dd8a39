/*
 * Exercises a key-value settings store that keeps its values in one JSON file, from the kinds of
 * value it can hold to what happens when the disk, the file or another writer gets in its way.
 * Most tests open a suite on a file in a temporary folder, attach a recorder to its signals,
 * change the file through the suite or behind its back, and then open a second suite on the same
 * path to learn what really reached the disk. Outside changes and load errors arrive through the
 * event loop, so tests wait for a condition or let a fixed time pass before they compare. Full
 * disks, quits and late retries are brought about with a file size limit, a directly invoked quit
 * signal and a fake clock.
 */
#include "platform/clock/clock.h"
#include "platform/defaults/file_defaults_suite.h"
#include "platform/storage/change_journal.h"
#include "platform/store_files.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace tessa::platform;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

// Collects what a suite announces.
struct DefaultsRecorder {
    // Attach it after the suite is built. Problems found while loading are still seen, because the
    // tests that expect them wait in the event loop and receive them there.
    explicit DefaultsRecorder(DefaultsSuite &suite) {
        QObject::connect(&suite, &DefaultsSuite::changed, &context, [this](const QString &key) { keys << key; });
        QObject::connect(&suite, &DefaultsSuite::storageError, &context,
                         [this](const QString &message) { errors << message; });
    }
    // Receiver of both connections, so they end with the recorder and a suite that outlives it
    // does not call into a dead object.
    QObject context;
    QStringList keys;
    QStringList errors;
};

// Lets the watcher deliver whatever it is going to deliver.
void settleDefaults() { pauseFor(600ms); }

// The kinds are compared first because QVariant's own comparison converts between numbers and
// would take qint64(1) for 1.0. NaN needs its own branch since it is unequal to itself.
bool sameStoredValue(const QVariant &a, const QVariant &b) {
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::Double && std::isnan(a.toDouble())) return std::isnan(b.toDouble());
    return a == b;
}

// A cached history of a few hundred KB, as the link service stores it:
// compact JSON with escapes, non-ASCII text and fractions.
QByteArray largeHistory() {
    // QJsonObject writes its keys in sorted order, so the compact text of each link runs clicks,
    // id, rate, tags, url. Parsing and writing it again gives the same bytes, which is what lets
    // the suite embed it as JSON instead of base64.
    QJsonArray links;
    for (int i = 0; i < 2500; ++i)
        links.append(QJsonObject{{"id", QString::number(i)},
                                 {"url", QStringLiteral("https://example.test/ä/\"%1\"?q=<1>&r=\\").arg(i)},
                                 {"clicks", i * 3},
                                 {"rate", i / 7.0},
                                 {"tags", QJsonArray{"a", QStringLiteral("\U0001F600")}}});
    // Must stay compact: with indentation the bytes would not survive a parse and a rewrite, and
    // the expected form in the file would be base64.
    return QJsonDocument(links).toJson(QJsonDocument::Compact);
}

// QJsonDocument reads only an array or an object at the top level, so the text is wrapped in
// brackets and the first element taken. The bytes "abc", quotes included, become ["abc"] and end
// as {"$json": "abc"}; a bare null works the same way.
QJsonValue embeddedForm(const QByteArray &json) {
    return QJsonObject{{"$json", QJsonDocument::fromJson("[" + json + "]").array().first()}};
}

// For data whose exact bytes would be lost by parsing and writing them as JSON. The two bytes 01
// 02 become {"$base64": "AQI="}.
QJsonValue base64Form(const QByteArray &bytes) {
    return QJsonObject{{"$base64", QString::fromLatin1(bytes.toBase64())}};
}

// Takes a JSON value and not a double because JSON has no number for the infinities and NaN; those
// are passed as the texts "inf", "-inf" and "nan". The marker also keeps 3.0 apart from the
// integer 3.
QJsonValue doubleForm(const QJsonValue &value) { return QJsonObject{{"$double", value}}; }

// For failure messages. The value is wrapped in an array since a document cannot hold a bare one,
// so the printed text has an extra pair of brackets.
QByteArray compact(const QJsonValue &value) { return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact); }

// Googletest builds a new fixture for each test, so each one starts in an empty folder of its own
// that goes away with it.
class FileDefaultsSuiteTest : public testing::Test {
protected:
    // Must be declared before the path, whose initialiser asks it for the folder.
    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    // Nothing is created here: a suite opened on this path starts without a file unless the test
    // writes one first.
    QString path = dir.filePath("suite.json");
};

// Checks three stages with the same table: the values in the writing instance, the JSON in the
// file, and the values a new instance reads from it.
TEST_F(FileDefaultsSuiteTest, EveryKindReadsBackAsTheSameKindInThisAndTheNextInstance) {
    struct Case {
        QString name;
        QVariant written;
        QVariant expected;    // as the suite normalises it
        QJsonValue fileForm;  // what the file holds for it
    };
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray history = largeHistory();
    // Guards the test data itself: should the history shrink, the large value case would no longer
    // cover a large value.
    ASSERT_GT(history.size(), 300'000);
    // The big integer is 2^53 + 1, which a double cannot hold, so a detour through one would show.
    // Data is embedded as JSON only if its bytes come back unchanged: {"b":1,"a":2} would return
    // with its keys sorted and [1, 2] without its space, so both are expected as base64.
    const std::vector<Case> cases = {
        {"true", true, true, true},
        {"false", false, false, false},
        {"text", QStringLiteral("häh \"q\" {x}"), QStringLiteral("häh \"q\" {x}"), QStringLiteral("häh \"q\" {x}")},
        {"empty text", QString(""), QString(""), ""},
        {"int", 5, qint64(5), 5},
        {"big integer", qint64(9007199254740993), qint64(9007199254740993), qint64(9007199254740993)},
        {"double", 1.5, 1.5, doubleForm(1.5)},
        {"whole double", 3.0, 3.0, doubleForm(3.0)},
        {"infinite double", -inf, -inf, doubleForm("-inf")},
        {"positive infinity", inf, inf, doubleForm("inf")},
        {"nan", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), doubleForm("nan")},
        {"text list", QStringList{"a", "", "c"}, QStringList{"a", "", "c"}, QJsonArray{"a", "", "c"}},
        {"empty list", QStringList{}, QStringList{}, QJsonArray{}},
        {"data json string", QByteArray(R"("abc")"), QByteArray(R"("abc")"), embeddedForm(R"("abc")")},
        {"data json null", QByteArray("null"), QByteArray("null"), embeddedForm("null")},
        {"data json object", QByteArray(R"({"a":[1,2.5,"x"],"b":null})"), QByteArray(R"({"a":[1,2.5,"x"],"b":null})"),
         embeddedForm(R"({"a":[1,2.5,"x"],"b":null})")},
        {"data unsorted json", QByteArray(R"({"b":1,"a":2})"), QByteArray(R"({"b":1,"a":2})"),
         base64Form(R"({"b":1,"a":2})")},
        {"data spaced json", QByteArray("[1, 2]"), QByteArray("[1, 2]"), base64Form("[1, 2]")},
        {"data binary", QByteArray("\x00\xff\"", 3), QByteArray("\x00\xff\"", 3),
         base64Form(QByteArray("\x00\xff\"", 3))},
        {"data empty", QByteArray(""), QByteArray(""), base64Form("")},
        {"data plain text", QByteArray("abc"), QByteArray("abc"), base64Form("abc")},
        {"data large history", history, history, embeddedForm(history)},
        {"key/with.slash \"and quotes\"", QStringLiteral("v"), QStringLiteral("v"), "v"},
        {QStringLiteral("schlüssel \u2713 \U0001F600"), QStringLiteral("ü"), QStringLiteral("ü"), QStringLiteral("ü")},
    };
    {
        FileDefaultsSuite suite(path);
        for (const Case &c : cases) suite.setObject(c.name, c.written);
        // A separate loop after all the writes, so that a later write which damages an earlier
        // value is noticed too.
        for (const Case &c : cases) {
            SCOPED_TRACE(qPrintable(c.name));
            // Stops the test before the next line dereferences a missing value.
            ASSERT_TRUE(suite.object(c.name));
            EXPECT_TRUE(sameStoredValue(*suite.object(c.name), c.expected))
                << qPrintable(suite.object(c.name)->toString());
        }
    }
    // The file parses to what QJsonDocument would have written for the same
    // contents, so every build of the app reads it alike.
    QJsonObject expectedFile;
    for (const Case &c : cases) expectedFile.insert(c.name, c.fileForm);
    // The expected contents make the same trip through text as the file did, so that parsed values
    // are compared with parsed values and not with ones built in memory.
    const QJsonObject asQtWritesIt = QJsonDocument::fromJson(QJsonDocument(expectedFile).toJson()).object();
    QJsonParseError error;
    const QJsonObject file = QJsonDocument::fromJson(readFile(path), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
    // Keys first, then value by value, so that a failure names the key at fault; the comparison of
    // the whole objects comes last.
    EXPECT_EQ(file.keys(), asQtWritesIt.keys());
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        EXPECT_EQ(file.value(c.name), asQtWritesIt.value(c.name)) << compact(file.value(c.name)).left(200).constData();
    }
    EXPECT_TRUE(file == asQtWritesIt);

    FileDefaultsSuite reopened(path);
    // Also shows that no two of the odd key names fell together and that nothing extra was stored.
    EXPECT_EQ(reopened.keys().size(), qsizetype(cases.size()));
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        ASSERT_TRUE(reopened.object(c.name));
        EXPECT_TRUE(sameStoredValue(*reopened.object(c.name), c.expected))
            << qPrintable(reopened.object(c.name)->typeName());
    }
    EXPECT_TRUE(reopened.boolValue("true"));
    EXPECT_EQ(reopened.data("data json string"), QByteArray(R"("abc")"));
}

// Spells the markers out literally, independent of the helpers above, so that a change of the
// format on disk is noticed even if the helpers change with it.
TEST_F(FileDefaultsSuiteTest, FileIsReadableJson) {
    {
        FileDefaultsSuite suite(path);
        suite.setBool("flag", true);
        suite.setData("text", R"("abc")");
        suite.setData("list", R"([{"id":"x"}])");
        suite.setData("bytes", QByteArray("\x01\x02", 2));
    }
    const QJsonObject file = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(file.value("flag"), QJsonValue(true));
    EXPECT_EQ(file.value("text"), QJsonObject({{"$json", "abc"}}));
    // Each step of this chain gives an empty or undefined value when something is missing, so a
    // wrong shape fails the comparison and does not crash.
    EXPECT_EQ(file.value("list").toObject().value("$json").toArray().first().toObject().value("id"), "x");
    EXPECT_EQ(file.value("bytes"), QJsonObject({{"$base64", "AQI="}}));
}

TEST_F(FileDefaultsSuiteTest, ASmallWriteKeepsALargeValuesBytesInTheFileExactly) {
    const QByteArray history = largeHistory();
    // However the suite came to hold the value: set here, read at start, or
    // written by another process since.
    const struct {
        const char *name;
        // Left empty for the value that is read at start; the loop then writes it through a
        // temporary suite before the suite under test is opened.
        std::function<void(FileDefaultsSuite &)> bringIn;
    } sources[] = {
        {"set here", [&](FileDefaultsSuite &suite) { suite.setData("history", history); }},
        {"read at start", {}},
        {"changed outside",
         [&](FileDefaultsSuite &suite) {
             DefaultsRecorder seen(suite);
             // A second instance on the same path stands for the other process. It is gone at the
             // end of the statement, and the suite under test learns of the value through its
             // watcher.
             FileDefaultsSuite(path).setData("history", history);
             // An ASSERT inside a lambda leaves only the lambda. The check of the history after
             // the call is what stops the test if the value did not arrive.
             ASSERT_TRUE(waitUntil([&] { return !seen.keys.isEmpty(); }));
             EXPECT_EQ(seen.keys, QStringList{"history"});
         }},
    };
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        // Without this the value left by the previous source would already be there, and the
        // outside write would change nothing that could be announced.
        QFile::remove(path);
        if (!source.bringIn) FileDefaultsSuite(path).setData("history", history);
        FileDefaultsSuite suite(path);
        if (source.bringIn) source.bringIn(suite);
        ASSERT_EQ(suite.data("history"), history);
        suite.setBool("small", true);
        // Searches the raw text of the file, since a parse would hide a changed escape or
        // fraction. The compact history has to appear in it byte for byte next to the new key.
        EXPECT_TRUE(readFile(path).contains(history)) << "the value was written out again in another form";
        FileDefaultsSuite reopened(path);
        EXPECT_EQ(reopened.data("history"), history);
        EXPECT_TRUE(reopened.boolValue("small"));
    }
}

// Setting a key to the value it already holds is still announced, while removing a key that does
// not exist is not: five calls give four announcements.
TEST_F(FileDefaultsSuiteTest, AnnouncesEveryWriteAndRemoval) {
    FileDefaultsSuite suite(path);
    DefaultsRecorder seen(suite);
    suite.setBool("a", true);
    suite.setBool("a", true);
    suite.setString("b", "x");
    suite.remove("a");
    suite.remove("never written");
    EXPECT_EQ(seen.keys, QStringList({"a", "a", "b", "a"}));
    EXPECT_FALSE(suite.contains("a"));
    // Opened without waiting, so this holds only because a write reaches the disk before the
    // setter returns.
    EXPECT_EQ(FileDefaultsSuite(path).keys(), QStringList{"b"});
    // The watcher also sees the suite's own writes; this gives it time to announce them a second
    // time, which it must not.
    settleDefaults();
    EXPECT_EQ(seen.keys, QStringList({"a", "a", "b", "a"})) << "own writes came back as outside changes";
    EXPECT_TRUE(seen.errors.isEmpty());
}

// Tells a rewrite from no write by the inode: a save puts a new file in place of the old one, so
// the number changes even if the contents are the same.
TEST_F(FileDefaultsSuiteTest, WritingTheValueAKeyHoldsLeavesTheFileAlone) {
    FileDefaultsSuite suite(path);
    suite.setData("service.x.history", "[]");
    suite.setObject("n", 1.0);
    const auto inode = [this] {
        // Zeroed so that a failing stat gives inode 0 and not an undefined number.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    DefaultsRecorder seen(suite);
    suite.setData("service.x.history", "[]");
    suite.setObject("n", 1.0);
    EXPECT_EQ(inode(), before) << "rewritten";
    EXPECT_EQ(seen.keys, QStringList({"service.x.history", "n"})) << "still announced";
    // Equal only in kind and value: an integer is not the double it equals.
    suite.setObject("n", 1);
    // In the file, 1.0 is held under the $double marker and 1 as a plain number, so this change of
    // kind needs a write although the two compare equal as numbers.
    EXPECT_NE(inode(), before);
    EXPECT_EQ(FileDefaultsSuite(path).object("n")->typeId(), QMetaType::LongLong);
}

// A refused value leaves no trace in memory and is not announced as a change. The error arrives
// during the call, so there is nothing to wait for.
TEST_F(FileDefaultsSuiteTest, RefusesValuesItCannotStore) {
    FileDefaultsSuite suite(path);
    DefaultsRecorder seen(suite);
    suite.setObject("k", QVariant::fromValue(QJsonObject()));
    EXPECT_FALSE(suite.contains("k"));
    EXPECT_EQ(seen.errors.size(), 1);
    EXPECT_TRUE(seen.keys.isEmpty());
}

TEST(FileDefaultsSuiteShared, SuitesLiveInTheConfigFolderPrivately) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Has to run before anything in this process creates the config folder; otherwise the mode
    // checked below could be that of a folder made by someone else.
    ASSERT_FALSE(QFileInfo::exists(folder)) << "the test home is fresh";
    FileDefaultsSuite &standard = FileDefaultsSuite::standard();
    FileDefaultsSuite &group = FileDefaultsSuite::sharedGroup();
    // Both accessors return one long-lived instance by reference. The two stores have separate
    // files, and a key set in one does not show up in the other.
    EXPECT_EQ(&standard, &FileDefaultsSuite::standard());
    EXPECT_NE(&standard, &group);
    standard.setBool("x", true);
    group.setData("y", "1");
    EXPECT_EQ(standard.filePath(), folder + "/standard.json");
    EXPECT_EQ(group.filePath(), folder + "/group.QVBURLShortenerKit.SharedUserDefaults.json");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(standard.filePath()), 0600u);
    EXPECT_EQ(modeOf(group.filePath()), 0600u);
    EXPECT_FALSE(group.contains("x"));
}

// Starts from mode 0604, readable by others, and expects 0600 after one write. The suite must not
// carry over the mode of the file it replaces.
TEST_F(FileDefaultsSuiteTest, FileKeepsPrivateModeWhenItWasLooser) {
    writeFile(path, "{}");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    FileDefaultsSuite suite(path);
    suite.setBool("a", true);
    EXPECT_EQ(modeOf(path), 0600u);
}

// Runs each test with both ways another program may write: renaming a finished file into place,
// which gives a new inode, or changing the existing file, which can be seen half done.
class OutsideChangeTest : public FileDefaultsSuiteTest, public testing::WithParamInterface<OutsideWrite> {};

TEST_P(OutsideChangeTest, AnnouncesExactlyTheKeysThatDiffer) {
    // Each key stands for one outcome: "same" and "mine" keep their values, "changed" gets another
    // text, "kind" turns from true to 1, "gone" disappears and "added" is new. Four keys differ,
    // so four announcements are expected.
    writeFile(path, R"({"same": 1, "changed": "x", "kind": true, "gone": {"$json": [1]}, "mine": false})");
    FileDefaultsSuite suite(path);
    DefaultsRecorder seen(suite);
    writeFile(path, R"({"same": 1, "changed": "y", "kind": 1, "added": {"$json": "abc"}, "mine": false})", GetParam());
    // Waits for four or more, then lets things settle, so that a surplus announcement is caught by
    // the exact comparison that follows.
    ASSERT_TRUE(waitUntil([&] { return seen.keys.size() >= 4; })) << qPrintable(seen.keys.join(","));
    settleDefaults();
    // The keys come in sorted order, whatever kind of change each went through.
    EXPECT_EQ(seen.keys, QStringList({"added", "changed", "gone", "kind"}));
    EXPECT_EQ(suite.string("changed"), "y");
    EXPECT_EQ(suite.object("kind"), QVariant(qint64(1)));
    EXPECT_EQ(suite.data("added"), QByteArray(R"("abc")"));
    EXPECT_FALSE(suite.contains("gone"));

    // Our own write afterwards is announced once and keeps the outside values.
    seen.keys.clear();
    suite.setBool("mine", true);
    settleDefaults();
    // The earlier outside values are not announced again when the suite writes them back along
    // with its own.
    EXPECT_EQ(seen.keys, QStringList{"mine"});
    EXPECT_EQ(FileDefaultsSuite(path).string("changed"), "y");
    EXPECT_TRUE(seen.errors.isEmpty());
}

// Values are compared after decoding and not as text: the suite wrote [1] under $json, and WzFd is
// the base64 of the same three bytes.
TEST_P(OutsideChangeTest, ARewriteWithEqualValuesAnnouncesNothing) {
    FileDefaultsSuite suite(path);
    suite.setData("a", "[1]");
    DefaultsRecorder seen(suite);
    writeFile(path, R"({"a": {"$base64": "WzFd"}})", GetParam());  // the same bytes, another form
    // Silence is the expected result, so there is no condition to wait for and the full time has
    // to pass.
    settleDefaults();
    EXPECT_TRUE(seen.keys.isEmpty()) << qPrintable(seen.keys.join(","));
}

// The lambda gives the parameters readable names, which googletest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Writes, OutsideChangeTest, testing::Values(OutsideWrite::AtomicRename, OutsideWrite::InPlace),
                         [](const auto &info) { return info.param == OutsideWrite::InPlace ? "InPlace" : "Rename"; });

TEST_F(FileDefaultsSuiteTest, SlowInPlaceWriterIsWaitedForNotTakenForCorrupt) {
    FileDefaultsSuite suite(path);
    suite.setBool("a", true);
    DefaultsRecorder seen(suite);
    writeFile(path, R"({"a": true, "b": )", OutsideWrite::InPlace);
    pauseFor(120ms);  // the watcher has seen the half-written file
    writeFile(path, R"({"a": true, "b": "done"})", OutsideWrite::InPlace);
    ASSERT_TRUE(waitUntil([&] { return !seen.keys.isEmpty(); }));
    // "a" is not listed because it holds the same value in the finished file as in memory. The
    // unfinished text must not have led to any removal or error either.
    EXPECT_EQ(seen.keys, QStringList{"b"});
    EXPECT_EQ(suite.string("b"), "done");
    EXPECT_TRUE(seen.errors.isEmpty());
    EXPECT_TRUE(movedAsideCopies(path).isEmpty());
}

// Another program rewrites the file in place while the application quits;
// a hotkey was set 0.3 s before. It is written once the file parses; when
// it does not in time, the file is moved aside and what is known written,
// and the hotkey is kept in the journal too: the next start takes it in
// over what the file then holds, should the other program write over ours.
TEST_F(FileDefaultsSuiteTest, AtQuitAFileBeingRewrittenIsWaitedForAndAChangeMadeJustBeforeIsKept) {
    // The first ten bytes, {"other": with the space after it, are what the file holds while the
    // quit runs; they do not parse.
    const QByteArray theirs = R"({"other": "theirs"})";
    enum class Finished { duringTheQuit, afterTheQuit, never };
    using enum Finished;
    const struct {
        const char *name;
        Finished finished;
        std::optional<QString> other;  // what the file holds for it after the next start
    } cases[] = {
        {"finished while the quit waits", duringTheQuit, "theirs"},
        {"finished after the quit, over ours: ours made again at the next start", afterTheQuit, "theirs"},
        {"never finished: moved aside, what was known of it written", never, "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the moved-aside copies of the previous case, since the count of copies at the end
        // is exact.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path, R"({"other": "old"})");
        {
            FileDefaultsSuite suite(path);
            DefaultsRecorder seen(suite);
            writeFile(path, theirs.left(10), OutsideWrite::InPlace);
            // Needs a thread of its own because the quit handler blocks this one while it waits
            // for the file. Do not put an ASSERT between here and the join: returning early would
            // destroy a running thread and end the process.
            std::thread otherProgram([&] {
                std::this_thread::sleep_for(300ms);
                if (c.finished == duringTheQuit) writeFile(path, theirs, OutsideWrite::InPlace);
            });
            suite.setString("hotkey", "Ctrl+Alt+S");
            MessageTrap trap;
            // The signal is private to QCoreApplication, so it is invoked by name. The application
            // does not quit, and handlers connected in this thread have run by the time the call
            // returns.
            QMetaObject::invokeMethod(qApp, "aboutToQuit");
            otherProgram.join();
            trap.take();
            // An error is due only if the file did not become readable in time; it then names the
            // copy that was moved aside.
            ASSERT_EQ(seen.errors.size(), c.finished == duringTheQuit ? 0 : 1);
            if (c.finished != duringTheQuit) {
                EXPECT_TRUE(seen.errors.first().contains(".corrupt-")) << qPrintable(seen.errors.first());
            }
        }
        // Overwrites the file the quit had written, hotkey included. Only the journal still holds
        // the hotkey now, and the next start has to put it over these contents.
        if (c.finished == afterTheQuit) writeFile(path, theirs, OutsideWrite::InPlace);
        MessageTrap trap;
        {
            FileDefaultsSuite next(path);
            EXPECT_EQ(next.string("hotkey"), "Ctrl+Alt+S");
            EXPECT_EQ(next.string("other"), c.other);
        }
        trap.take();
        // A third instance, because the second could have answered from the journal alone. This
        // one shows that the hotkey reached the file itself.
        FileDefaultsSuite written(path);
        EXPECT_EQ(written.string("hotkey"), "Ctrl+Alt+S");
        EXPECT_TRUE(ChangeJournal::journalsOf(path).isEmpty()) << "a journal outlived the write of what it held";
        EXPECT_EQ(movedAsideCopies(path).size(), c.finished == duringTheQuit ? 0 : 1);
    }
}

// A change whose write fails at the quit (a disk that has room for a line
// but not for the whole file) is kept in the journal; the next start has it.
// The journal is the machine's own, in its state folder: beside the file a
// sync tool would carry it to another machine.
TEST_F(FileDefaultsSuiteTest, AChangeTheQuitCannotWriteIsKeptForTheNextStart) {
    // Not valid JSON, so it is stored as base64: 65536 bytes become 87384 characters. That is far
    // above the limit of 4096 bytes set below, while a journal entry for a hotkey fits under it.
    const QByteArray cache(64 * 1024, 'c');
    QString pending;
    {
        FileDefaultsSuite suite(path);
        suite.setData("cache", cache);
        suite.setBool("gone", true);
        DefaultsRecorder seen(suite);
        MessageTrap trap;
        {
            // Covers both changes and the quit, so neither the saves nor the last attempt at
            // quitting can write the whole file.
            FileSizeLimit nearlyFull(4096);
            suite.setString("hotkey", "Ctrl+Alt+K");
            suite.remove("gone");
            QMetaObject::invokeMethod(qApp, "aboutToQuit");
        }
        trap.take();
        ASSERT_EQ(ChangeJournal::journalsOf(path).size(), 1);
        pending = ChangeJournal::journalsOf(path).first();
        EXPECT_TRUE(pending.startsWith(ChangeJournal::journalFolder() + "/")) << qPrintable(pending);
        EXPECT_FALSE(QFileInfo::exists(ChangeJournal::journalPathFor(path)));
        // Two changes fail but only the first failure is told; the second error comes from the
        // quit and names the journal.
        ASSERT_EQ(seen.errors.size(), 2) << qPrintable(seen.errors.join('\n'));
        EXPECT_TRUE(seen.errors.last().contains(pending)) << qPrintable(seen.errors.last());
        EXPECT_FALSE(QJsonDocument::fromJson(readFile(path)).object().contains("hotkey"));
    }
    // Another process changed the file meanwhile: its other keys stay.
    QJsonObject theirs = QJsonDocument::fromJson(readFile(path)).object();
    theirs.insert("theirs", 1);
    // Competes with the journalled value for the same key. The journal's Ctrl+Alt+K has to win at
    // the next start, while "theirs" stays.
    theirs.insert("hotkey", "Ctrl+Alt+T");
    writeFile(path, QJsonDocument(theirs).toJson());
    MessageTrap trap;
    {
        FileDefaultsSuite next(path);
        EXPECT_EQ(next.string("hotkey"), "Ctrl+Alt+K");
        // The file still contains this key, so its absence shows that the journal records removals
        // as well as values.
        EXPECT_FALSE(next.contains("gone"));
        EXPECT_EQ(next.number("theirs"), 1);
        EXPECT_EQ(next.data("cache"), cache);
    }
    trap.take();
    EXPECT_TRUE(ChangeJournal::journalsOf(path).isEmpty()) << qPrintable(ChangeJournal::journalsOf(path).join('\n'));
    FileDefaultsSuite written(path);
    EXPECT_EQ(written.string("hotkey"), "Ctrl+Alt+K");
    EXPECT_FALSE(written.contains("gone"));
}

// A line the last quit kept that does not read is set aside alone, not
// guessed at; the others are taken in.
TEST_F(FileDefaultsSuiteTest, AJournalThatDoesNotReadIsKeptAsideAndReported) {
    const struct {
        const char *name;
        QByteArray journal;
        QByteArray aside;
        const char *value;  // of "k" after the start
    } cases[] = {
        {"a line that is no record, before one that is", "not json\n{\"k\": {\"value\": \"ours\"}}\n", "not json\n",
         "ours"},
        {"a value of no kind stored here", "{\"k\": {\"value\": {\"x\": 1}}}\n", "{\"k\": {\"value\": {\"x\": 1}}}\n",
         "file"},
        {"no value", "{\"k\": {\"at\": 1}}\n", "{\"k\": {\"at\": 1}}\n", "file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path, R"({"k": "file"})");
        // This test puts the journal beside the settings file, not in the state folder; one found
        // there is taken in at start as well.
        const QString pending = path + ".tessaline-pending";
        writeFile(pending, c.journal);
        MessageTrap trap;
        FileDefaultsSuite suite(path);
        DefaultsRecorder seen(suite);
        EXPECT_EQ(suite.string("k"), c.value);
        ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 1; }));
        const QStringList aside = QDir(dir.path()).entryList({"suite.json.unmerged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(seen.errors.first().contains(aside.first())) << qPrintable(seen.errors.first());
        // Holds only the lines that were refused: in the first case "not json" without the good
        // record that followed it.
        EXPECT_EQ(readFile(dir.filePath(aside.first())), c.aside);
        EXPECT_TRUE(ChangeJournal::journalsOf(path).isEmpty())
            << qPrintable(ChangeJournal::journalsOf(path).join('\n'));
        // The merged result has been written to the file by now, which is why no journal needs to
        // remain.
        EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).object().value("k"), QJsonValue(c.value));
        trap.take();
    }
}

TEST_F(FileDefaultsSuiteTest, TwoInstancesOnOneFileSeeEachOthersWrites) {
    FileDefaultsSuite first(path);
    FileDefaultsSuite second(path);
    DefaultsRecorder seenBySecond(second);
    first.setBool("a", true);
    ASSERT_TRUE(waitUntil([&] { return second.boolValue("a"); }));
    first.setBool("b", true);
    // No events are handled between the two writes, so the second instance cannot know "b" from
    // its watcher. It has to read the file before it saves, or it would write "b" away.
    second.setBool("c", true);  // picks up "b" before writing
    // "b" is announced before "c" because the outside change is taken in before the instance
    // applies its own.
    EXPECT_EQ(seenBySecond.keys, QStringList({"a", "b", "c"}));
    ASSERT_TRUE(waitUntil([&] { return first.contains("c"); }));
    EXPECT_EQ(FileDefaultsSuite(path).keys().size(), 3);
}

// In these cases nothing can be kept. Either the file as a whole is refused, as for broken JSON or
// a repeated key, or its only member does not decode.
TEST_F(FileDefaultsSuiteTest, CorruptFileIsMovedAsideReportedAndTheSuiteStartsEmpty) {
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not json", "{\"a\": tru"},
        {"not an object", "[true]"},
        {"bad data", R"({"a": {"$base64": "***"}})"},
        {"bad double", R"({"a": {"$double": "x"}})"},
        {"a marker and more", R"({"a": {"$json": 1, "other": 2}})"},
        {"no marker", R"({"a": {"other": 2}})"},
        {"empty", ""},
        // A parse keeps one of the values; a write would lose the other.
        {"a key twice", R"({"hotkey": "ctrl+alt+s", "onboarded": true, "hotkey": "ctrl+alt+x"})"},
        {"a key twice, once with escapes", R"({"hotkey": "ctrl+alt+s", "h\u006ftkey": "ctrl+alt+x"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder{testHome() + "/store-XXXXXX"};
        const QString file = folder.filePath("suite.json");
        writeFile(file, c.bytes);
        MessageTrap trap;
        auto suite = std::make_unique<FileDefaultsSuite>(file);
        DefaultsRecorder seen(*suite);
        EXPECT_TRUE(suite->keys().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
        EXPECT_EQ(trap.take().size(), 1);
        const QStringList copies = movedAsideCopies(file);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(copies.first()), c.bytes);
        EXPECT_TRUE(seen.errors.first().contains(copies.first())) << qPrintable(seen.errors.first());
        // This write creates a new file at the old path; the copy has to keep the original bytes
        // so that they can still be recovered by hand.
        suite->setBool("new", true);
        EXPECT_EQ(readFile(copies.first()), c.bytes) << "the moved-aside copy was touched";
        EXPECT_TRUE(FileDefaultsSuite(file).boolValue("new"));
    }
}

// One member that does not read costs only itself: the others are kept, and
// the file as it was goes aside.
TEST_F(FileDefaultsSuiteTest, MembersThatDoNotReadAreSetAsideAndTheOthersKept) {
    struct Case {
        const char *name;
        QByteArray bytes;
        QVariantMap kept;
        // Text that the error has to contain so the user can tell which member was lost. The byte
        // FE is not valid UTF-8, so that key is shown as the replacement character in quotes.
        QString leftOut;
    };
    // Brackets and quotes inside texts must not be taken for the end of a member. In that last
    // case the embedded object is written with spaces but comes back compact, as {"x":[1,"]"]}.
    const std::vector<Case> cases = {
        {"null in an unused key",
         R"({"hotkey": "ctrl+alt+s", "onboarded": true, "unused": null})",
         {{"hotkey", "ctrl+alt+s"}, {"onboarded", true}},
         "unused"},
        {"an invalid byte in a text", "{\"a\": true, \"b\": \"x\xff y\", \"c\": 3}", {{"a", true}, {"c", 3LL}}, "b"},
        {"an invalid byte in a key", "{\"a\": true, \"\xfe\": 1}", {{"a", true}}, "\"\xef\xbf\xbd\""},
        {"a list of numbers", R"({"a": [1, 2], "b": "ok"})", {{"b", "ok"}}, "a"},
        {"data that does not decode", R"({"a": {"$base64": "***"}, "b": ["x"]})", {{"b", QStringList{"x"}}}, "a"},
        {"brackets and quotes inside texts",
         R"({"a": "},{\"", "b": null, "c": {"$json": {"x": [1, "]"]}}})",
         {{"a", "},{\""}, {"c", QByteArray(R"({"x":[1,"]"]})")}},
         "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder{testHome() + "/store-XXXXXX"};
        const QString file = folder.filePath("suite.json");
        writeFile(file, c.bytes);
        MessageTrap trap;
        auto suite = std::make_unique<FileDefaultsSuite>(file);
        DefaultsRecorder seen(*suite);
        QVariantMap values;
        for (const QString &key : suite->keys()) values.insert(key, *suite->object(key));
        EXPECT_EQ(values, c.kept);
        ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
        EXPECT_EQ(trap.take().size(), 1);
        const QStringList copies = movedAsideCopies(file);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(copies.first()), c.bytes);
        EXPECT_TRUE(seen.errors.first().contains(copies.first())) << qPrintable(seen.errors.first());
        EXPECT_TRUE(seen.errors.first().contains(c.leftOut)) << qPrintable(seen.errors.first());
        // The file reads as it is now: the next start keeps the same and sets
        // nothing more aside.
        FileDefaultsSuite next(file);
        EXPECT_EQ(next.keys().size(), c.kept.size());
        // A second copy could still be made late, so the count is checked only after this pause.
        settleDefaults();
        EXPECT_EQ(movedAsideCopies(file).size(), 1);
    }
}

// Unlike at start, there are values in memory to fall back on. They stay as they are, and since
// none changed, no key is announced.
TEST_F(FileDefaultsSuiteTest, CorruptOutsideRewriteIsMovedAsideAndTheValuesInMemoryStay) {
    FileDefaultsSuite suite(path);
    suite.setBool("a", true);
    DefaultsRecorder seen(suite);
    MessageTrap trap;
    writeFile(path, "garbage");
    ASSERT_TRUE(waitUntil([&] { return !seen.errors.isEmpty(); }));
    EXPECT_EQ(trap.take().size(), 1);
    ASSERT_EQ(movedAsideCopies(path).size(), 1);
    EXPECT_EQ(readFile(movedAsideCopies(path).first()), "garbage");
    EXPECT_TRUE(suite.boolValue("a"));
    EXPECT_TRUE(seen.keys.isEmpty());
}

TEST(FileDefaultsSuiteCorrupt, FileThatCannotBeMovedAsideIsNeverWrittenOver) {
    // Too long a name to take the suffix, so the rename fails even for root.
    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    // The name is 245 characters long, and common Linux file systems allow 255 bytes. That leaves
    // ten for a suffix, of which ".corrupt-" alone takes nine.
    const QString file = dir.filePath(QString(240, 'n') + ".json");
    writeFile(file, "{broken");
    MessageTrap trap;
    FileDefaultsSuite suite(file);
    DefaultsRecorder seen(suite);
    ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 1; }));
    suite.setBool("a", true);
    // One error for the failed move at start and one for the refused save. The new value is kept
    // in memory meanwhile.
    EXPECT_EQ(seen.errors.size(), 2);
    EXPECT_EQ(readFile(file), "{broken");
    EXPECT_TRUE(suite.boolValue("a"));

    // Once the file is gone nothing is lost by writing again.
    QFile::remove(file);
    suite.setBool("b", true);
    EXPECT_EQ(seen.errors.size(), 2);
    // Both keys are there: "a", which could not be saved earlier, is written together with "b".
    EXPECT_EQ(FileDefaultsSuite(file).keys().size(), 2);
    EXPECT_EQ(trap.take().size(), 2);
}

TEST_F(FileDefaultsSuiteTest, FailedWriteIsReportedAndKeepsTheOldFile) {
    FileDefaultsSuite suite(path);
    suite.setString("old", "kept");
    const QByteArray before = readFile(path);
    DefaultsRecorder seen(suite);
    MessageTrap trap;
    {
        // No file can grow beyond eight bytes while this object lives, so the save fails partway.
        // The scope ends before the checks, which lifts the limit for the later writes.
        FileSizeLimit fullDisk(8);
        suite.setString("new", QString(200, 'x'));
    }
    EXPECT_EQ(trap.take().size(), 1);
    ASSERT_EQ(seen.errors.size(), 1);
    EXPECT_TRUE(seen.errors.first().contains(path)) << qPrintable(seen.errors.first());
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, because a temporary file may have a name that starts with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"suite.json"})
        << "temporary file left behind";
    EXPECT_EQ(suite.string("new"), QString(200, 'x'));
    EXPECT_EQ(seen.keys, QStringList{"new"});

    // An outside change in the meantime keeps what is not on disk yet, and
    // the next successful save writes it.
    writeFile(path, R"({"old": "kept", "other": true})");
    ASSERT_TRUE(waitUntil([&] { return suite.contains("other"); }));
    EXPECT_EQ(suite.string("new"), QString(200, 'x'));
    // Nothing sets a key after the outside change, so the suite must have saved the pending "new"
    // by itself when it took in "other".
    FileDefaultsSuite reopened(path);
    EXPECT_EQ(reopened.string("new"), QString(200, 'x'));
    EXPECT_TRUE(reopened.boolValue("other"));
}

// A user who changes an integration or a hotkey on a full disk and frees
// space later, or quits, keeps the change without changing anything again.
TEST_F(FileDefaultsSuiteTest, AFailedSaveIsToldOnceAndWrittenByTheRetryOrAtQuit) {
    const struct {
        const char *name;
        std::function<void(tessa::FakeClock &)> afterSpaceIsFreed;
    } cases[] = {
        {"the next retry, 2 s after the last",
         [this](tessa::FakeClock &clock) {
             // The first retry came one second after the failure and failed as well; the next is
             // due two seconds after it. At 1900 ms nothing may have been written, and the last
             // 100 ms complete the wait.
             clock.advance(1900ms);
             EXPECT_FALSE(FileDefaultsSuite(path).contains("integrations")) << "not due yet";
             clock.advance(100ms);
         }},
        {"the application quits", [](tessa::FakeClock &) { QMetaObject::invokeMethod(qApp, "aboutToQuit"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        // Declared before the suite, which uses it for its retries, so that it is destroyed after
        // it.
        tessa::FakeClock clock;
        FileDefaultsSuite suite(path, nullptr, clock);
        suite.setString("old", "kept");
        DefaultsRecorder seen(suite);
        MessageTrap trap;
        {
            FileSizeLimit fullDisk(8);
            suite.setString("integrations", QString(200, 'x'));
            suite.setString("hotkey", "Ctrl+Alt+K");
            clock.advance(1s);  // the first retry, on a disk still full
        }
        // Three attempts fail here, namely two setters and one retry, but they count as one outage
        // for the user.
        EXPECT_EQ(seen.errors.size(), 1) << "told once, not at every save and retry";
        EXPECT_FALSE(FileDefaultsSuite(path).contains("integrations"));

        c.afterSpaceIsFreed(clock);
        FileDefaultsSuite reopened(path);
        EXPECT_EQ(reopened.string("integrations"), QString(200, 'x'));
        EXPECT_EQ(reopened.string("hotkey"), "Ctrl+Alt+K");
        EXPECT_EQ(reopened.string("old"), "kept");
        EXPECT_EQ(seen.errors.size(), 1);
        EXPECT_EQ(clock.pendingCount(), 0) << "no retry after a success";
        // Empties the trap, so that the count at the end of the case covers only the later
        // failure.
        trap.take();

        // A later failure is told again.
        {
            FileSizeLimit fullDisk(8);
            suite.setString("integrations", QString(300, 'y'));
        }
        // The successful write in between ended the first outage, so a new failure has to be
        // reported again.
        EXPECT_EQ(seen.errors.size(), 2);
        EXPECT_EQ(trap.take().size(), 1);
    }
}

TEST(FileDefaultsSuiteUnwritable, FolderThatCannotBeCreatedIsReportedAndValuesStayInMemory) {
    QTemporaryDir dir{testHome() + "/store-XXXXXX"};
    // A regular file where the suite needs a folder makes creating that folder fail, even for
    // root, whom permissions would not stop.
    writeFile(dir.filePath("blocker"), "a regular file");
    MessageTrap trap;
    FileDefaultsSuite suite(dir.filePath("blocker/suite.json"));
    DefaultsRecorder seen(suite);
    // Reported before anything is set: the suite meets the problem when it is opened, and the
    // failed save of "a" adds the second error.
    ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 1; }));
    suite.setBool("a", true);
    EXPECT_EQ(seen.errors.size(), 2);
    EXPECT_TRUE(suite.boolValue("a"));
    EXPECT_EQ(seen.keys, QStringList{"a"});
    EXPECT_EQ(trap.take().size(), 2);
    EXPECT_EQ(readFile(dir.filePath("blocker")), "a regular file");
}

}  // namespace
