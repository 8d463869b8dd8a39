// What assistive tools read of the programs on the session's accessibility
// bus (AT-SPI), for the end-to-end scripts.
//   accessibility_tree dump   every object of every program, one per line:
//                             role, name, states (hex), text
//   accessibility_tree find NAME [ROLES]
//                             the screen extents (x y width height) of the
//                             first object on screen named NAME (and of one
//                             of the roles ROLES, numbers separated by
//                             commas); exits 1 when there is none
//   accessibility_tree states NAME [ROLES]
//                             the states (AT-SPI numbers, one a line) of
//                             that object
//   accessibility_tree press NAME [ROLES]
//                             runs that object's action "Press", as a
//                             screen reader does; exits 1 when it has none
//   accessibility_tree --any find|states|press NAME [ROLES]
//                             the same for the first object so named, on
//                             screen or not (what lies under a sheet)
//   accessibility_tree focused
//                             every object that says it has the keys, on
//                             screen or not, one per line: role, name,
//                             "showing" or "hidden", description
//   accessibility_tree listen [--names] EVENT...
//                             asks the programs for the events EVENT (e.g.
//                             object:state-changed), as a screen reader
//                             does, and prints each that comes, one a line:
//                             interface, member, detail, its first number,
//                             sender, path, and with --names the object's
//                             role and name; "listening" once asked; runs
//                             until stopped
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// The address of one accessible object. A path is unique only within its service, so both parts
// are needed to call the object or to recognise it again.
struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

// Writes the pair as one D-Bus structure. The order of the fields must stay the same as in the
// reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order they have on the bus, service first. Reading moves the argument's
// position on, so neither step can be swapped or left out.
const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(ObjectRef)

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// Accessibility traffic runs on a bus of its own, and a service on the session bus gives its
// address. A failed call gives an empty string, which main turns into exit code 2.
QString a11yAddress() {
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                       QDBusConnection::sessionBus());
    const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
    return reply.isValid() ? reply.value() : QString();
}

// Waits up to 5000 ms for the answer. A timeout or refusal comes back as a message of another type
// than ReplyMessage, so callers check the type before they read arguments.
QDBusMessage call(QDBusConnection &bus, const ObjectRef &ref, const QString &interface, const QString &method,
                  const QVariantList &arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

// A failed or empty reply gives an empty list, so a tree walk treats an object that does not
// answer as a leaf and goes on with its siblings. Called on the registry's root, it gives the
// running programs.
QList<ObjectRef> children(QDBusConnection &bus, const ObjectRef &ref) {
    const QDBusMessage reply = call(bus, ref, accessibleInterface, QStringLiteral("GetChildren"));
    QList<ObjectRef> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    qvariant_cast<QDBusArgument>(reply.arguments().first()) >> out;
    return out;
}

// Properties.Get wraps its value in a D-Bus variant, while methods such as GetText return the
// string itself. One layer is taken off when present, so both kinds of reply can be passed in. A
// failed call reads as an empty string.
QString text(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    return value.toString();
}

// Walks the tree depth first and prints an object before its children. The set of visited keys
// ends cycles and keeps an object reached by two ways from being printed twice. The depth limit
// bounds the walk as well: a program starts at 0, and an object at depth 61 is left out.
void dump(QDBusConnection &bus, const ObjectRef &ref, QTextStream &out, QSet<QString> &seen, int depth) {
    const QString key = ref.service + ref.path.path();
    if (seen.contains(key) || depth > 60) return;
    seen.insert(key);
    const QDBusMessage role = call(bus, ref, accessibleInterface, QStringLiteral("GetRole"));
    const QString name = text(call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {accessibleInterface, QStringLiteral("Name")}));
    QStringList states;
    const QDBusMessage state = call(bus, ref, accessibleInterface, QStringLiteral("GetState"));
    // Each word holds 32 states. With states 12 and 25 set, the first word is 0x1000 + 0x2000000
    // and prints as 2001000; a second word of zero makes the column "2001000,0".
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        QList<uint> words;
        qvariant_cast<QDBusArgument>(state.arguments().first()) >> words;
        for (uint word : words) states << QString::number(word, 16);
    }
    QString content;
    // The text is asked for only where the object lists the Text interface; other objects get an
    // empty column. The range 0 to -1 means from the start to the end of the text.
    const QDBusMessage interfaces = call(bus, ref, accessibleInterface, QStringLiteral("GetInterfaces"));
    if (interfaces.type() == QDBusMessage::ReplyMessage &&
        interfaces.arguments().value(0).toStringList().contains(QStringLiteral("org.a11y.atspi.Text")))
        content = text(call(bus, ref, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1}));
    // The line is printed even when calls failed, with role 0 and empty columns, so an object that
    // does not answer still shows up in the dump.
    out << (role.type() == QDBusMessage::ReplyMessage ? role.arguments().value(0).toUInt() : 0u) << '\t' << name << '\t'
        << states.join(QLatin1Char(',')) << '\t' << content << '\n';
    for (const ObjectRef &child : children(bus, ref)) dump(bus, child, out, seen, depth + 1);
}

// The first word of an object's states (the AT-SPI states below 32).
uint stateWord(QDBusConnection &bus, const ObjectRef &ref) {
    // An unreadable state counts as 0, so such an object is neither focused nor showing for the
    // callers.
    const QDBusMessage state = call(bus, ref, accessibleInterface, QStringLiteral("GetState"));
    if (state.type() != QDBusMessage::ReplyMessage || state.arguments().isEmpty()) return 0;
    QList<uint> words;
    qvariant_cast<QDBusArgument>(state.arguments().first()) >> words;
    return words.isEmpty() ? 0 : words.first();
}

// The shift is the AT-SPI number of the state. Both numbers are below 32, so the first word is
// enough to test them.
constexpr uint stateFocused = 1u << 12;
constexpr uint stateShowing = 1u << 25;

// An object that a sighted user sees: on screen, not only in the tree.
bool showing(QDBusConnection &bus, const ObjectRef &ref) { return stateWord(bus, ref) & stateShowing; }

// The same walk as dump, with the same guards against cycles and depth. It descends whether or not
// the object itself has the focus, so several objects can be listed, within one program or across
// programs.
void listFocused(QDBusConnection &bus, const ObjectRef &ref, QTextStream &out, QSet<QString> &seen, int depth) {
    const QString key = ref.service + ref.path.path();
    if (seen.contains(key) || depth > 60) return;
    seen.insert(key);
    // One GetState answer serves both the focus test and the "showing" column, so the two describe
    // the same moment.
    if (const uint states = stateWord(bus, ref); states & stateFocused) {
        const QDBusMessage role = call(bus, ref, accessibleInterface, QStringLiteral("GetRole"));
        const QString name = text(call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")}));
        const QString description =
            text(call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                      {accessibleInterface, QStringLiteral("Description")}));
        out << (role.type() == QDBusMessage::ReplyMessage ? role.arguments().value(0).toUInt() : 0u) << '\t' << name
            << '\t' << ((states & stateShowing) ? "showing" : "hidden") << '\t' << description << '\n';
    }
    for (const ObjectRef &child : children(bus, ref)) listFocused(bus, child, out, seen, depth + 1);
}

// Returns the first match in depth-first order, a parent before its children. The caller passes
// the same visited set for each program, and an object already in it gives no match.
std::optional<ObjectRef> find(QDBusConnection &bus, const ObjectRef &ref, const QString &name, const QSet<uint> &roles,
                              bool hiddenToo, QSet<QString> &seen, int depth) {
    const QString key = ref.service + ref.path.path();
    if (seen.contains(key) || depth > 60) return std::nullopt;
    seen.insert(key);
    const QString own = text(call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                  {accessibleInterface, QStringLiteral("Name")}));
    // The name is compared first, exactly and with case, so state and role cost further calls only
    // for objects that bear it. An object that fails on state or role does not end the search: its
    // children are still tried, since one of them may carry the same name.
    if (own == name && (hiddenToo || showing(bus, ref))) {
        const QDBusMessage reply = call(bus, ref, accessibleInterface, QStringLiteral("GetRole"));
        if (roles.isEmpty() ||
            (reply.type() == QDBusMessage::ReplyMessage && roles.contains(reply.arguments().value(0).toUInt())))
            return ref;
    }
    for (const ObjectRef &child : children(bus, ref))
        if (auto found = find(bus, child, name, roles, hiddenToo, seen, depth + 1)) return found;
    return std::nullopt;
}

// Prints the events a listener asked for as they come.
class EventPrinter : public QObject {
    Q_OBJECT
public:
    // With a bus: each event's object is asked its role and name too.
    QDBusConnection *bus = nullptr;
public slots:
    // Runs from the event loop for each signal that main connected. With a bus set it makes two
    // blocking calls before it prints, so later events wait until the object has answered or the
    // calls have timed out.
    void heard(const QDBusMessage &message) {
        QString named;
        if (bus) {
            // The sender and path of the signal together address the object it is about. If that
            // object no longer answers, the role prints as 0 and the name as empty.
            const ObjectRef source{message.service(), QDBusObjectPath(message.path())};
            const QDBusMessage role = call(*bus, source, accessibleInterface, QStringLiteral("GetRole"));
            named = QStringLiteral("\t%1\t%2")
                        .arg(role.type() == QDBusMessage::ReplyMessage ? role.arguments().value(0).toUInt() : 0u)
                        .arg(text(call(*bus, source, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")})));
        }
        // Missing arguments print as an empty string and 0. The last part is either empty or
        // brings its own tabs, so a line has six columns, or eight with names.
        std::printf("%s\t%s\t%s\t%d\t%s\t%s%s\n", qPrintable(message.interface()), qPrintable(message.member()),
                    qPrintable(message.arguments().value(0).toString()), message.arguments().value(1).toInt(),
                    qPrintable(message.service()), qPrintable(message.path()), qPrintable(named));
        // Output to a pipe is buffered in blocks, so without the flush a reading script would see
        // events late.
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Lets QtDBus marshal and demarshal the pair, and lists of it, through the operators above.
    qDBusRegisterMetaType<ObjectRef>();
    qDBusRegisterMetaType<QList<ObjectRef>>();
    QStringList arguments = app.arguments();
    // The option is recognised only as the first argument. Removing it puts the command at index 1
    // and the name at index 2 with or without it, so the code below needs one set of positions.
    const bool hiddenToo = arguments.value(1) == QLatin1String("--any");
    if (hiddenToo) arguments.removeAt(1);
    const QString address = a11yAddress();
    if (address.isEmpty()) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("a11y"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the accessibility bus\n");
        return 2;
    }
    // The root of the registry has the running programs as its children, so the walks below start
    // from it.
    const ObjectRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                             QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    if (arguments.value(1) == QLatin1String("dump")) {
        QTextStream out(stdout);
        // One set for all programs, so an object reached from two of them is printed once.
        QSet<QString> seen;
        for (const ObjectRef &program : children(bus, registry)) dump(bus, program, out, seen, 0);
        return 0;
    }
    if (arguments.value(1) == QLatin1String("focused")) {
        QTextStream out(stdout);
        QSet<QString> seen;
        for (const ObjectRef &program : children(bus, registry)) listFocused(bus, program, out, seen, 0);
        return 0;
    }
    if (arguments.value(1) == QLatin1String("listen")) {
        // The registry tells the programs what is listened for; a program's
        // bridge sends only those events.
        static EventPrinter printer;
        QStringList events = arguments.mid(2);
        if (events.value(0) == QLatin1String("--names")) {
            // The printer only borrows main's connection, which stays alive while the event loop
            // below runs.
            printer.bus = &bus;
            events.removeFirst();
        }
        for (const QString &event : events) {
            // object:state-changed comes as the signal StateChanged of
            // org.a11y.atspi.Event.Object.
            const QStringList parts = event.split(QLatin1Char(':'));
            // Turns "state-changed" into "StateChanged": it splits at the hyphens and raises the
            // first letter of each word, leaving the rest as typed.
            auto camel = [](const QString &words) {
                QString out;
                for (const QString &word : words.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                    out += word.left(1).toUpper() + word.mid(1);
                return out;
            };
            // The size is tested first because the match needs two parts. Empty service and path
            // accept the signal from any program and object. Connecting before the registry is
            // asked means that events sent right after the request are already heard. A third
            // part, as in object:state-changed:focused, does not narrow this match; it reaches the
            // registry in the full string.
            if (parts.size() < 2 ||
                !bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.") + camel(parts.at(0)),
                             camel(parts.at(1)), &printer, SLOT(heard(QDBusMessage)))) {
                std::fprintf(stderr, "cannot listen for %s\n", qPrintable(event));
                return 2;
            }
            QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            ask.setArguments({event});
            const QDBusMessage answer = bus.call(ask, QDBus::Block, 5000);
            if (answer.type() != QDBusMessage::ReplyMessage) {
                std::fprintf(stderr, "the registry refused %s: %s\n", qPrintable(event),
                             qPrintable(answer.errorMessage()));
                return 2;
            }
        }
        // Printed after the last request was accepted, so a script can wait for this line before
        // it causes the events it wants to see.
        std::printf("listening\n");
        std::fflush(stdout);
        // Signals reach the printer only while the event loop runs.
        return app.exec();
    }
    const QString command = arguments.value(1);
    // Three entries are the program, the command and the name, so reading index 2 below is in
    // range. A missing or unknown command ends here too, with 2 for wrong use; 1 is kept for an
    // object that was not found or did not answer.
    if (arguments.size() < 3 ||
        (command != QLatin1String("find") && command != QLatin1String("states") && command != QLatin1String("press"))) {
        std::fprintf(
            stderr,
            "usage: accessibility_tree dump | focused | listen [--names] EVENT... | [--any] find|states|press NAME [ROLES]\n");
        return 2;
    }
    // Without ROLES the set stays empty, which find takes as any role. "7,9" accepts either of the
    // two numbers.
    QSet<uint> roles;
    for (const QString &role : arguments.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
        roles.insert(role.toUInt());
    QSet<QString> seen;
    std::optional<ObjectRef> found;
    // Programs are searched in the registry's order, and the first one with a match ends the
    // search, so a later program with the same name in it is not asked.
    for (const ObjectRef &program : children(bus, registry))
        if ((found = find(bus, program, arguments.at(2), roles, hiddenToo, seen, 0))) break;
    if (!found) return 1;
    if (command == QLatin1String("states")) {
        const QDBusMessage state = call(bus, *found, accessibleInterface, QStringLiteral("GetState"));
        if (state.type() != QDBusMessage::ReplyMessage || state.arguments().isEmpty()) return 1;
        QList<uint> words;
        qvariant_cast<QDBusArgument>(state.arguments().first()) >> words;
        // The words run on from one another: bit 1 of the second word is 1 * 32 + 1 and prints as
        // 33.
        for (int word = 0; word < words.size(); ++word)
            for (int bit = 0; bit < 32; ++bit)
                if (words.at(word) & (1u << bit)) std::printf("%d\n", word * 32 + bit);
        return 0;
    }
    if (command == QLatin1String("press")) {
        const QString action = QStringLiteral("org.a11y.atspi.Action");
        const QDBusMessage count = call(bus, *found, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {action, QStringLiteral("NActions")});
        // A failed read gives an empty string and so 0 actions; the loop is then skipped and the
        // exit code is 1.
        const int actions = text(count).toInt();
        for (int i = 0; i < actions; ++i) {
            // Actions are addressed by index, so the names are read one by one until one is
            // exactly "Press". The first such action is run and ends the program.
            if (text(call(bus, *found, action, QStringLiteral("GetName"), {i})) != QLatin1String("Press")) continue;
            const QDBusMessage done = call(bus, *found, action, QStringLiteral("DoAction"), {i});
            return done.type() == QDBusMessage::ReplyMessage ? 0 : 1;
        }
        return 1;
    }
    // Screen coordinates (0), in the pixels the X server counts.
    const QDBusMessage reply =
        call(bus, *found, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(0)});
    // An object that does not answer for its extents gives exit code 1 and no output, so a script
    // does not take zeros for a position.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 1;
    const QDBusArgument extents = qvariant_cast<QDBusArgument>(reply.arguments().first());
    int x = 0, y = 0, width = 0, height = 0;
    // The four numbers come as one structure, which has to be entered before they can be read, in
    // the order x, y, width, height.
    extents.beginStructure();
    extents >> x >> y >> width >> height;
    extents.endStructure();
    std::printf("%d %d %d %d\n", x, y, width, height);
    return 0;
}

#include "accessibility_tree.moc"
