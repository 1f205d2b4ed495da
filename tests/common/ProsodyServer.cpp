// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProsodyServer.h"

#include "EndProcess.h"
#include "LoopbackServer.h"
#include "TestTime.h"

#include <QDir>
#include <QFile>

namespace {

// A Lua string literal for any text.
QByteArray lua(const QString& text)
{
    QByteArray out = "\"";
    // Works on the UTF-8 bytes. A tab followed by the digit 1 becomes \0091, which Lua reads as
    // byte 9 and then "1"; unpadded, \91 would be a single byte 91. The cast to uchar matters
    // where char is signed: bytes of non-ASCII letters would be negative there, and so taken for
    // control characters.
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (uchar(c) < 0x20) // padded, or a digit after it would join the escape
            out += '\\' + QByteArray::number(int(uchar(c))).rightJustified(3, '0');
        else
            out += c;
    }
    return out + '"';
}

// prosody's file names carry the host with its dots escaped.
QString escaped(const QString& name)
{
    // Replaces in a copy, as replace() changes the string it is called on: "a.example" gives
    // "a%2eexample".
    return QString(name).replace(u'.', QStringLiteral("%2e"));
}

} // namespace

ProsodyServer::ProsodyServer()
{
    // With both channels merged, the readAll() in LoopbackServer::start() also carries what
    // prosody wrote to standard error when it ended early.
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

ProsodyServer::~ProsodyServer()
{
    // The destructor's body runs before the members are destroyed, so prosody is told to end while
    // m_dir still exists.
    stop();
}

QString ProsodyServer::dataDir() const
{
    // The same folder as data_path in the configuration, so the account and roster files written
    // here are the ones prosody reads.
    return m_dir.filePath(QStringLiteral("data"));
}

QString ProsodyServer::caFile() const
{
    // Made by the first openssl run in prepare(). settings() hands it to the client, which needs
    // it to verify a certificate no public CA has signed.
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString ProsodyServer::certificateFile() const
{
    return m_dir.filePath(QStringLiteral("server.pem"));
}

QString ProsodyServer::keyFile() const
{
    return m_dir.filePath(QStringLiteral("server.key"));
}

bool ProsodyServer::writeFile(const QString& path, const QByteArray& data)
{
    // The accounts and roster folders do not exist until the first file goes into them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // WriteOnly truncates, so writing a path again replaces its contents. A short write counts as
    // a failure as well.
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size())
        return true;
    m_error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

bool ProsodyServer::prepare()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Runs in m_dir, so the bare file names in the arguments land there. The order of the steps
    // below matters: signing reads ca.pem, ca.key, server.csr and san.ext, which the earlier steps
    // produce. The first failure ends the chain, and m_error then names that step.
    const auto openssl = [this](const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("openssl"), args);
        // waitForFinished() is also false when openssl could not be started at all. The exit code
        // means something only after a normal exit, so the status is checked first.
        if (p.waitForFinished(TestTime::bound(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        m_error = QStringLiteral("openssl %1: %2").arg(args.first(), QString::fromLocal8Bit(p.readAll()));
        return false;
    };
    // A CA of the test's own and a server certificate it signs for the test domain.
    if (!openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                  QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Corvello test CA"),
                  QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")})
        || !openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                     QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=") + domain, QStringLiteral("-keyout"), QStringLiteral("server.key"),
                     QStringLiteral("-out"), QStringLiteral("server.csr")})
        || !writeFile(m_dir.filePath(QStringLiteral("san.ext")), "subjectAltName=DNS:" + domain.toUtf8() + "\n")
        || !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                     QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                     QStringLiteral("san.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")}))
        return false;
    // Chosen once and kept: the configuration, the wait in start() and settings() must all name
    // the same port. prepare() therefore comes before both of those.
    m_port = LoopbackServer::freePort();
    // "internal_plain" stores passwords unhashed, which is what lets addAccount() write an account
    // as a small text file. "daemonize = false" keeps prosody the direct child of m_proc, so its
    // state can be watched and stop() can end it.
    const QByteArray dir = m_dir.path().toUtf8();
    // prosody refuses to start as root unless told it may; CI runs the tests as root.
    const QByteArray config = "run_as_root = true\n"
                              "daemonize = false\n"
                              "pidfile = \"" + dir + "/prosody.pid\"\n"
                              "data_path = \"" + dir + "/data\"\n"
                              "certificates = \"" + dir + "\"\n"
                              "log = { warn = \"" + dir + "/prosody.log\" }\n"
                              "interfaces = { \"127.0.0.1\" }\n"
                              "c2s_ports = { " + QByteArray::number(m_port) + " }\n"
                              "c2s_direct_tls_ports = { }\n"
                              "s2s_ports = { }\n"
                              "c2s_require_encryption = true\n"
                              "authentication = \"internal_plain\"\n"
                              "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"carbons\"; \"pep\"; "
                              "\"blocklist\"; \"ping\"; \"posix\" }\n"
                              "modules_disabled = { \"s2s\"; \"offline\" }\n"
                              "ssl = { key = \"" + dir + "/server.key\"; certificate = \"" + dir + "/server.pem\" }\n"
                              "VirtualHost \"" + domain.toUtf8() + "\"\n";
    return writeFile(m_dir.filePath(QStringLiteral("prosody.cfg.lua")), config);
}

void ProsodyServer::addAccount(const QString& user, const QString& password)
{
    // arg() with three strings fills all the markers in one pass. Chained calls would take the
    // "%2" in an escaped host's "%2e" for a marker and spoil the path.
    writeFile(QStringLiteral("%1/%2/accounts/%3.dat").arg(dataDir(), escaped(domain), user),
              "return {\n\t[\"password\"] = " + lua(password) + ";\n};\n");
}

void ProsodyServer::setRoster(const QString& user, const QList<RosterItem>& items)
{
    // The entry under the key false holds data about the roster itself, its version and pending
    // requests; contacts are keyed by their address.
    QByteArray data = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (const RosterItem& item : items) {
        // Address, subscription and name pass through lua(), so a quote or backslash in them
        // cannot break the file's syntax. An empty name is left out, giving a contact with no name
        // at all.
        data += "\t[" + lua(jid(item.user)) + "] = { [\"groups\"] = {}; [\"subscription\"] = " + lua(item.subscription) + ";";
        if (!item.name.isEmpty())
            data += " [\"name\"] = " + lua(item.name) + ";";
        data += " };\n";
    }
    data += "};\n";
    // Writes the whole roster, so a second call for the same user replaces the first list instead
    // of adding to it.
    writeFile(QStringLiteral("%1/%2/roster/%3.dat").arg(dataDir(), escaped(domain), user), data);
}

bool ProsodyServer::start()
{
    // Returns only once the port accepts a connection, so a client may connect right after a true
    // result.
    return LoopbackServer::start(m_proc, QStringLiteral("prosody"),
                                 {QStringLiteral("--config"), m_dir.filePath(QStringLiteral("prosody.cfg.lua"))}, m_port, &m_error);
}

void ProsodyServer::stop()
{
    // Gives prosody a longer grace than endProcess() does by default, and does nothing when it is
    // not running.
    endProcess(m_proc, 10000);
}

XmppClient::Settings ProsodyServer::settings(const QString& user, const QString& resource) const
{
    XmppClient::Settings s;
    s.jid = jid(user);
    s.resource = resource.isEmpty() ? QStringLiteral("peer") : resource;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.caFile = caFile();
    return s;
}
