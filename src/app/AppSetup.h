#pragma once
// Application-wide set-up that must happen before the first window is built.

// Maps the window fonts "微软雅黑" and "黑体" to installed CJK fonts.
void installFontSubstitutes();
// Without a desktop's icon theme, uses an installed freedesktop theme for the drive, folder
// and file-type icons.
void installIconTheme();

// Chooses the classic "Windows" widget style, which draws the window's style sheets cleanly,
// unless a style was asked for (-style, QT_STYLE_OVERRIDE). Call before the QApplication exists.
void chooseDefaultStyle(int argc, char **argv);
