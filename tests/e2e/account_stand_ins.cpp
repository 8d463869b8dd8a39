// The identity service and the link service as local stand-ins for the
// end-to-end sign-in test: both on 127.0.0.1 at free ports, printed on
// stdout as "IDENTITY-PORT API-PORT". The link service offers its shared
// domain. Every 100 ms the state folder gets
//   code        the last one-time code e-mailed to EMAIL (the user's inbox)
//   operations  the link service's calls, one a line, "createLink bearer"
//               when it came with a bearer token
//   secrets     every client token and bearer token sent to either, one a
//               line (what must never land in a settings file or a log)
//   domains     the link service's custom domains, "NAME STATUS REDIRECT"
//               a line ("-" without a redirect)
// and it reads (then removes) `commands`, one a line: "activate NAME" has
// the backend find the domain's DNS records published; "record NAME TYPE
// VALUE" adds a DNS record that domains created from then on ask for (in
// place of one CNAME record). Created domains are ready at once.
//   account_stand_ins EMAIL STATE-DIR
#include "fakes/fake_identity_server.h"
#include "fakes/fake_link_service.h"

#include "TessalineKit/model/link_service_hosts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <cstdio>

namespace {

void write(const QString &path, const QStringList &lines) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    if (!lines.isEmpty()) file.write("\n");
    file.commit();
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: account_stand_ins EMAIL STATE-DIR\n");
        return 2;
    }
    const QString email = QString::fromLocal8Bit(argv[1]);
    const QDir state(QString::fromLocal8Bit(argv[2]));

    tessa::test::FakeIdentityServer identity;
    tessa::test::FakeLinkService links;
    links.addDomain(QString::fromLatin1(tessa::linkServiceShortLinkHost));
    links.setNewDomainsReady(true);

    QJsonArray records;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        write(state.filePath("code"), QStringList{identity.codeFor(email).value_or(QString())});
        QStringList operations;
        QSet<QString> secrets;
        for (const auto &call : links.calls()) {
            const QString bearer = QString::fromStdString(call.request.header("authorization"));
            operations << call.operationId + (bearer.startsWith("Bearer ") ? QStringLiteral(" bearer") : QString());
            if (bearer.startsWith("Bearer ")) secrets << bearer.mid(7);
        }
        for (const auto &request : identity.requests()) {
            const QString token = QString::fromStdString(request.header("authorization"));
            if (!token.isEmpty()) secrets << token;
        }
        QFile commands(state.filePath("commands"));
        if (commands.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(commands.readAll()).split('\n', Qt::SkipEmptyParts))
                if (line.startsWith(QLatin1String("activate "))) {
                    links.setCustomDomainStatus(line.mid(9).trimmed(), QStringLiteral("ACTIVE"));
                } else if (const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                           words.size() == 4 && words[0] == QLatin1String("record")) {
                    records.append(
                        QJsonObject{{QStringLiteral("name"), QJsonObject{{QStringLiteral("name"), words[1]}}},
                                    {QStringLiteral("type"), words[2]},
                                    {QStringLiteral("value"), words[3]}});
                    links.setNewDomainRecords(records);
                }
            commands.remove();
        }
        QStringList domains;
        for (const auto &domain : links.domains()) {
            if (!domain.customDomainMetadata) continue;
            const QString redirect = domain.customDomainMetadata->value(QStringLiteral("redirectUrl")).toString();
            domains << QStringList{domain.name, domain.customDomainMetadata->value(QStringLiteral("status")).toString(),
                                   redirect.isEmpty() ? QStringLiteral("-") : redirect}
                           .join(QLatin1Char(' '));
        }
        write(state.filePath("domains"), domains);
        write(state.filePath("operations"), operations);
        write(state.filePath("secrets"), secrets.values());
    });
    tick.start(100);

    std::printf("%d %d\n", identity.port(), links.port());
    std::fflush(stdout);
    return app.exec();
}
