#pragma once

#include <QTranslator>
#include <memory>

namespace orvel {

// Installs Qt's own Japanese texts (the buttons of message boxes, the file dialog), so that they
// match the rest of the window. Null, leaving them in English, when Qt's translations are not
// installed. Uninstalled when the translator goes.
std::unique_ptr<QTranslator> InstallQtTranslations();

}  // namespace orvel
