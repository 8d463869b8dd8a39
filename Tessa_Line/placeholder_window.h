#pragma once

#include <QString>
#include <QWidget>

namespace tessa::app {

// A small window standing in for a screen that does not exist yet: a title,
// a line of text and, when `actionText` is given, one button that emits
// done(). Closing it only hides it.
class PlaceholderWindow : public QWidget {
    Q_OBJECT
public:
    PlaceholderWindow(const QString &title, const QString &text, const QString &actionText = QString(),
                      QWidget *parent = nullptr);

    // Shows it, or brings it forward when it already shows.
    void present();

signals:
    void done();
};

}  // namespace tessa::app
