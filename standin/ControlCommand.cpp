// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlCommand.h"

#include "Console.h"
#include "MessengerUserData.h"
#include "Values.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <functional>
#include <optional>

using namespace ControlCommand;

namespace {

struct Subcommand {
    QString name;
    QString params;
    QString summary;
    // Both limits are inclusive. run() checks them before it calls the entry's function, so that
    // function may use a.at(i) without a test for every i below minArgs; later ones need a look at
    // a.size().
    int minArgs;
    int maxArgs;
    // Gets its own entry as well as the arguments, so that helpers shared by several subcommands
    // can name the right one in their messages. Returns the exit code.
    std::function<int(const Subcommand&, const QStringList&)> run;
};

// Prints the complaint with the subcommand's usage and returns the code, so callers can write
// "return bad(...)".
int bad(const Subcommand& sub, const QString& message)
{
    // One arg() call with all three texts fills the places in a single pass, so a "%1" typed by
    // the user inside message is not replaced in turn.
    printError(QStringLiteral("%1: %2 (usage: corvello-standin %1 %3)").arg(sub.name, message, sub.params).trimmed());
    return BadArguments;
}

// The whole text must be a decimal number that fits an int: "12x", an empty text and "3000000000"
// all give nothing.
std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Sends one call; on success *reply holds the answer.
int call(const char* interface, const QString& method, const QVariantList& args, QDBusMessage* reply = nullptr,
         int timeoutMs = -1)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        printError(QStringLiteral("the stand-in messenger is not running"));
        return NotRunning;
    }
    // Must come before the call, so that Qt can convert the messenger's own types in arguments and
    // answers.
    registerMessengerBusTypes();
    QDBusMessage message = QDBusMessage::createMethodCall(MessengerBus::serviceName(),
                                                          QString::fromLatin1(MessengerBus::path),
                                                          QString::fromLatin1(interface), method);
    message.setArguments(args);
    // Blocks until the answer comes or the time runs out; -1 means the D-Bus default. A timeout
    // arrives as an error message like other failures.
    const QDBusMessage answer = bus.call(message, QDBus::Block, timeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QString name = answer.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            printError(QStringLiteral("the stand-in messenger is not running"));
            return NotRunning;
        }
        // An error under this prefix comes from the messenger's own rules, and the rest of its
        // name is the error number shown. Other errors, such as a timeout, are worded differently
        // but give Refused too.
        const QString prefix = QString::fromLatin1(MessengerBus::errorPrefix);
        if (name.startsWith(prefix))
            printError(QStringLiteral("refused: %1 (error %2)").arg(answer.errorMessage(), name.mid(prefix.size())));
        else
            printError(QStringLiteral("the stand-in messenger did not answer: %1").arg(answer.errorMessage()));
        return Refused;
    }
    // Filled only on success; after a failure *reply is as the caller left it.
    if (reply)
        *reply = answer;
    return Done;
}

int control(const QString& method, const QVariantList& args, QDBusMessage* reply = nullptr, int timeoutMs = -1)
{
    return call(MessengerBus::controlInterface, method, args, reply, timeoutMs);
}

// Returns true for a good address and leaves *rc alone. Otherwise it prints the complaint and puts
// the exit code in *rc, which the caller should return.
bool checkAddress(const Subcommand& sub, const QString& address, int* rc)
{
    if (Values::isWellFormedAddress(address))
        return true;
    *rc = bad(sub, QStringLiteral("%1 is not a well-formed address").arg(Values::quoted(address)));
    return false;
}

// Like checkAddress(), sets *rc only on failure: an empty result means the complaint is already
// printed. The word in what, such as "the count", tells the user which argument was wrong.
std::optional<int> numberArg(const Subcommand& sub, const QString& what, const QString& text, int* rc)
{
    const std::optional<int> n = number(text);
    if (!n)
        *rc = bad(sub, QStringLiteral("%1 %2 is not a number").arg(what, Values::quoted(text)));
    return n;
}

// Shared by sign-in, sign-out and state. A value in fixed decides the state by itself; without one
// it is read from the second argument, or is 2 when there is none.
int setState(const Subcommand& sub, const QStringList& a, std::optional<int> fixed)
{
    int rc = Done;
    if (!checkAddress(sub, a.at(0), &rc))
        return rc;
    std::optional<int> state = fixed;
    // Only sign-in can get here with a single argument, because state requires two. "sign-in
    // ADDRESS" therefore sends 2, and "sign-in ADDRESS 10" sends 10.
    if (!state)
        state = a.size() > 1 ? numberArg(sub, QStringLiteral("the state"), a.at(1), &rc) : 2;
    if (!state)
        return rc;
    // State 1 is offline, which contradicts signing in. "state ADDRESS 1" remains allowed, hence
    // the test on the name.
    if (sub.name == QLatin1String("sign-in") && *state == 1)
        return bad(sub, QStringLiteral("a contact signs in with a state other than 1"));
    return control(QStringLiteral("SetContactState"), {a.at(0), *state});
}

// For control methods whose one argument is the address; method is the name of the bus method.
int addressOnly(const Subcommand& sub, const QStringList& a, const char* method)
{
    int rc = Done;
    if (!checkAddress(sub, a.at(0), &rc))
        return rc;
    return control(QString::fromLatin1(method), {a.at(0)});
}

// The bus has no way to give a running stand-in another sign-in address, so `set` renames the
// account through the messenger's own operation and refuses another address.
int accountSet(const Subcommand& sub, const QStringList& a)
{
    int rc = Done;
    if (!checkAddress(sub, a.at(1), &rc))
        return rc;
    QDBusMessage reply;
    if ((rc = control(QStringLiteral("Profile"), {}, &reply)) != Done)
        return rc;
    // The reply's first argument is the profile as JSON text. Missing parts do not throw here:
    // they become empty objects and then an empty address or name.
    const QJsonObject account =
        QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object().value(QLatin1String("account")).toObject();
    const QString address = account.value(QLatin1String("address")).toString();
    // The typed address is brought to its key form before it is compared with the one in the
    // profile.
    if (Values::addressKey(a.at(1)) != address) {
        printError(QStringLiteral("refused: the running stand-in's account is %1; start it with a profile whose account is %2")
                       .arg(Values::quoted(address), Values::quoted(a.at(1))));
        return Refused;
    }
    // The name is already the wanted one, so no call is made and the command succeeds.
    if (account.value(QLatin1String("name")).toString() == a.at(2))
        return Done;
    // Goes to the messenger's interface, not the control one, and passes the address as the
    // profile has it.
    return call(MessengerBus::interface, QStringLiteral("SetAccountFriendlyName"), {address, a.at(2)});
}

// Built at the first call and kept until the program ends, so run() can hold a pointer to an
// entry. The order here is the order in the help.
const QList<Subcommand>& subcommands()
{
    static const QList<Subcommand> list{
        {QStringLiteral("sign-in"), QStringLiteral("ADDRESS [STATE]"),
         QStringLiteral("the contact signs in (state 2 unless STATE is given)"), 1, 2,
         [](const Subcommand& s, const QStringList& a) { return setState(s, a, std::nullopt); }},
        {QStringLiteral("sign-out"), QStringLiteral("ADDRESS"), QStringLiteral("the contact signs out (state 1)"), 1, 1,
         [](const Subcommand& s, const QStringList& a) { return setState(s, a, 1); }},
        {QStringLiteral("state"), QStringLiteral("ADDRESS CODE"),
         QStringLiteral("the contact changes state: 1 offline, 2 online, 6 appear offline, 10 busy, 14 be right back, "
                        "34 away, 50 on the phone, 66 out to lunch"),
         2, 2, [](const Subcommand& s, const QStringList& a) { return setState(s, a, std::nullopt); }},
        {QStringLiteral("name"), QStringLiteral("ADDRESS NAME"), QStringLiteral("the contact changes its friendly name"), 2,
         2,
         [](const Subcommand& s, const QStringList& a) {
             // rc is returned only when the check failed, and then it holds the code from bad().
             int rc = Done;
             return checkAddress(s, a.at(0), &rc) ? control(QStringLiteral("SetContactName"), {a.at(0), a.at(1)}) : rc;
         }},
        {QStringLiteral("open"), QStringLiteral("ADDRESS"), QStringLiteral("the contact opens a conversation with the user"),
         1, 1, [](const Subcommand& s, const QStringList& a) { return addressOnly(s, a, "OpenConversation"); }},
        {QStringLiteral("close"), QStringLiteral("ADDRESS"), QStringLiteral("the contact leaves the conversation"), 1, 1,
         [](const Subcommand& s, const QStringList& a) { return addressOnly(s, a, "CloseConversation"); }},
        {QStringLiteral("lists-user"), QStringLiteral("ADDRESS yes|no"),
         QStringLiteral("the contact adds the user to (yes) or removes the user from (no) its own list"), 2, 2,
         [](const Subcommand& s, const QStringList& a) {
             int rc = Done;
             if (!checkAddress(s, a.at(0), &rc))
                 return rc;
             // Only these two lower-case words are taken; "Yes" or "1" is refused rather than read
             // as no.
             if (a.at(1) != QLatin1String("yes") && a.at(1) != QLatin1String("no"))
                 return bad(s, QStringLiteral("%1 is neither yes nor no").arg(Values::quoted(a.at(1))));
             // Past the test above, the comparison with "yes" is enough: true for yes, false for
             // no.
             return control(QStringLiteral("SetListsUser"), {a.at(0), a.at(1) == QLatin1String("yes")});
         }},
        {QStringLiteral("join"), QStringLiteral("ADDRESS NAME [STATE]"),
         QStringLiteral("a person joins the contact list and lists the user too (offline unless STATE is given; "
                        "a known person keeps their state)"),
         2, 3,
         [](const Subcommand& s, const QStringList& a) {
             int rc = Done;
             if (!checkAddress(s, a.at(0), &rc))
                 return rc;
             // Without STATE a 0 is sent, which is none of the codes listed for the state
             // subcommand. An unreadable STATE leaves the result empty, so no call is made.
             const std::optional<int> state = a.size() > 2 ? numberArg(s, QStringLiteral("the state"), a.at(2), &rc) : 0;
             return state ? control(QStringLiteral("AddContact"), {a.at(0), a.at(1), *state}) : rc;
         }},
        {QStringLiteral("mail"), QStringLiteral("COUNT [FOLDER]"),
         QStringLiteral("sets the unread-mail count of a folder (0, the inbox, unless FOLDER is given)"), 1, 2,
         [](const Subcommand& s, const QStringList& a) {
             int rc = Done;
             const std::optional<int> count = numberArg(s, QStringLiteral("the count"), a.at(0), &rc);
             if (!count)
                 return rc;
             const std::optional<int> folder = a.size() > 1 ? numberArg(s, QStringLiteral("the folder"), a.at(1), &rc) : 0;
             if (!folder)
                 return rc;
             // numberArg() accepts negative numbers, so the lower limit is tested here.
             if (*count < 0 || *folder < 0)
                 return bad(s, QStringLiteral("counts and folders are 0 or more"));
             // The call takes the folder first, the reverse of the command line: "mail 5 2" sends
             // folder 2 and count 5.
             return control(QStringLiteral("SetUnreadMail"), {*folder, *count});
         }},
        {QStringLiteral("account"), QStringLiteral("sign-out [--reason TEXT]|sign-in|set ADDRESS NAME"),
         QStringLiteral("the account signs out (the messenger giving TEXT as the reason, until it signs in again) or in; "
                        "set renames the account (ADDRESS must be its own)"),
         1, 3,
         [](const Subcommand& s, const QStringList& a) {
             // One to three arguments pass the check in run(), so each form tests its exact number
             // here. "account sign-out now" has two, fits none of them and ends at the complaint
             // below.
             const QString& what = a.at(0);
             if ((what == QLatin1String("sign-out") || what == QLatin1String("sign-in")) && a.size() == 1)
                 return control(what == QLatin1String("sign-in") ? QStringLiteral("SignIn") : QStringLiteral("SignOut"), {});
             if (what == QLatin1String("sign-out") && a.size() == 3 && a.at(1) == QLatin1String("--reason"))
                 return control(QStringLiteral("SignOutWithReason"), {a.at(2)});
             if (what == QLatin1String("set") && a.size() == 3)
                 return accountSet(s, a);
             return bad(s, QStringLiteral("expected sign-out [--reason TEXT], sign-in or set ADDRESS NAME"));
         }},
        {QStringLiteral("profile"), QString(), QStringLiteral("prints the profile as the stand-in keeps it (JSON)"), 0, 0,
         [](const Subcommand&, const QStringList&) {
             QDBusMessage reply;
             const int rc = control(QStringLiteral("Profile"), {}, &reply);
             if (rc == Done)
                 printOut(reply.arguments().value(0).toString());
             return rc;
         }},
        {QStringLiteral("received"), QString(),
         QStringLiteral("prints the calls received on the messenger interface, oldest first, one a line"), 0, 0,
         [](const Subcommand&, const QStringList&) {
             QDBusMessage reply;
             const int rc = control(QStringLiteral("ReceivedOperations"), {}, &reply);
             if (rc == Done) {
                 QString text;
                 // Ends each call with a line break, the last one too; an empty list gives an
                 // empty text.
                 for (const QString& op : reply.arguments().value(0).toStringList())
                     text += op + u'\n';
                 printOut(text);
             }
             return rc;
         }},
        {QStringLiteral("clear-received"), QString(), QStringLiteral("forgets the calls received so far"), 0, 0,
         [](const Subcommand&, const QStringList&) { return control(QStringLiteral("ClearReceivedOperations"), {}); }},
        {QStringLiteral("burst"), QStringLiteral("ADDRESS N"),
         QStringLiteral("the contact changes state N times as fast as the bus takes it, between 2 and 34"), 2, 2,
         [](const Subcommand& s, const QStringList& a) {
             int rc = Done;
             if (!checkAddress(s, a.at(0), &rc))
                 return rc;
             const std::optional<int> n = numberArg(s, QStringLiteral("the count"), a.at(1), &rc);
             if (!n)
                 return rc;
             // Zero is a valid count. The call below allows 30 x 60 x 1000 = 1800000 ms, half an
             // hour, because the answer comes only after the last event and the default limit
             // could run out before that.
             if (*n < 0)
                 return bad(s, QStringLiteral("the count is 0 or more"));
             // A long burst is still one call.
             return control(QStringLiteral("Burst"), {a.at(0), *n}, nullptr, 30 * 60 * 1000);
         }},
        {QStringLiteral("quit"), QString(), QStringLiteral("ends the stand-in messenger"), 0, 0,
         [](const Subcommand&, const QStringList&) { return control(QStringLiteral("Quit"), {}); }},
    };
    return list;
}

QString usageLine(const Subcommand& s)
{
    // Trimming removes the space left at the end when a subcommand such as quit has no parameters.
    return QStringLiteral("corvello-standin %1 %2").arg(s.name, s.params).trimmed();
}

} // namespace

QString ControlCommand::overview()
{
    QString text = QStringLiteral(
        "Usage: corvello-standin serve [--profile FILE] [--demo] [--simulate] [--interval MS]\n"
        "  or:  corvello-standin SUBCOMMAND [ARGS...]   (acts on the running stand-in)\n"
        "  or:  corvello-standin [SUBCOMMAND] --help\n\nSubcommands:\n");
    // Each subcommand takes two lines, its usage and, indented further, its summary.
    for (const Subcommand& s : subcommands())
        text += QStringLiteral("  %1\n      %2\n").arg(usageLine(s), s.summary);
    text += QStringLiteral("\nExit codes: 0 done, 1 refused, 2 bad arguments, 3 the stand-in is not running\n"
                           "Put -- before arguments that begin with a dash.\n");
    return text;
}

int ControlCommand::run(const QString& subcommand, const QStringList& args)
{
    const Subcommand* sub = nullptr;
    for (const Subcommand& s : subcommands()) {
        if (s.name == subcommand)
            sub = &s;
    }
    // Tested before the arguments are looked at, so an unknown name with --help is still an error.
    if (!sub) {
        printError(QStringLiteral("unknown subcommand %1; corvello-standin --help lists them").arg(Values::quoted(subcommand)));
        return BadArguments;
    }
    QStringList a = args;
    // Only a leading "--" is dropped, and then the help test is skipped: "name -- ADDRESS -h" sets
    // the name "-h", while without the dashes it prints the help. A later "--" stays an ordinary
    // argument.
    if (!a.isEmpty() && a.first() == QLatin1String("--")) {
        a.removeFirst();
    } else if (a.contains(QLatin1String("--help")) || a.contains(QLatin1String("-h"))) {
        printOut(QStringLiteral("usage: %1\n  %2\n").arg(usageLine(*sub), sub->summary));
        return Done;
    }
    // Counted after the "--" is gone and after the help test, so "state --help" prints help
    // although state needs two arguments.
    if (a.size() < sub->minArgs || a.size() > sub->maxArgs)
        return bad(*sub, QStringLiteral("wrong number of arguments"));
    return sub->run(*sub, a);
}
