// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtTranslation.h"

#include "Language.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

#include <memory>

Q_LOGGING_CATEGORY(lcQtTranslation, "corvello.i18n", QtWarningMsg)

namespace {
std::unique_ptr<QTranslator> arabic;
bool installed = false;
} // namespace

void applyQtTranslation()
{
    if (!QCoreApplication::instance())
        return;
    // Qt's catalogue also names a reading direction, which Qt would give the whole program; the
    // windows are mirrored control by control instead, from a left-to-right start.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    const bool wanted = isArabic();
    if (wanted == installed)
        return;
    if (!wanted) {
        QCoreApplication::removeTranslator(arabic.get());
        installed = false;
        return;
    }
    if (!arabic) {
        auto translator = std::make_unique<QTranslator>();
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(QStringLiteral("qt_ar"), folder) && !translator->load(QStringLiteral("qtbase_ar"), folder)) {
            // Without the catalogue Qt's few texts stay English; everything else is Arabic.
            qCInfo(lcQtTranslation, "no Arabic catalogue of Qt in %s", qPrintable(folder));
            return;
        }
        arabic = std::move(translator);
    }
    installed = QCoreApplication::installTranslator(arabic.get());
}

bool qtTranslationLoaded()
{
    return installed;
}
