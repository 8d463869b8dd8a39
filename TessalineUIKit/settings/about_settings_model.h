#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tessa::ui {

// The about pane: the running version, the copyright notice of the current
// year, and the two pages it opens in the browser (each through a
// LinkOpener of the pane, which says so when no browser takes it).
class AboutSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString copyrightText READ copyrightText CONSTANT)
    Q_PROPERTY(QUrl websiteAddress READ websiteAddress CONSTANT)
    Q_PROPERTY(QUrl feedbackAddress READ feedbackAddress CONSTANT)

public:
    explicit AboutSettingsModel(QObject *parent = nullptr);
    // For tests: the version shown and today's date.
    AboutSettingsModel(QString releaseVersion, std::function<QDate()> today, QObject *parent = nullptr);

    QString versionText() const;
    // Read when the pane is made, so a new year shows without a release.
    QString copyrightText() const;

    static QUrl websiteAddress();
    static QUrl feedbackAddress();

private:
    QString releaseVersion_;
    std::function<QDate()> today_;
};

}  // namespace tessa::ui
