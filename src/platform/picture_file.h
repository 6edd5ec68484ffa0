#pragma once

#include <QPixmap>
#include <QString>

// A picture file the program ships (its icon), read as PNG first: asking Qt to find the format
// would load every image plugin there is. Other formats still load; null when none does.
QPixmap read_picture_file(const QString& path);
