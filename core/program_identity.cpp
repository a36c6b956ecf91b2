/*
 * Gives Qt the application name and the desktop entry name from the build's VANTREL_APP_ID.
 */
#include "core/program_identity.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace vantrel::core {

void configureApplicationIdentity() {
    QCoreApplication::setApplicationName(u"vantrel"_s);
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTREL_APP_ID));
}

} // namespace vantrel::core
