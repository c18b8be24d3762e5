#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void placeOver(QWidget *window, const QWidget *owner)
{
    if (!window || !owner)
        return;
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    QRect frame = window->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    if (free.isValid()) {
        frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() - frame.width() + 1)));
        frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}
