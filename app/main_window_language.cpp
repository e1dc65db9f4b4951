// The window's two languages: the captions, the menus, what assistive
// technology reads out and Qt's own texts, switched together.

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QTranslator>
#include <memory>
#include <utility>

#include "app/client_area.h"
#include "app/language_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/spin_button.h"
#include "chart/chart_window.h"

namespace volmira {

void TForm1::anglaisClick() {
  ApplyLanguage(kEnglishTexts);
}
void TForm1::Francais2Click() {
  ApplyLanguage(kFrenchTexts);
}

void TForm1::ApplyLanguage(const LanguageTexts& texts) {
  SetLabelText(label1_, texts.label1);
  SetLabelText(Label2_, texts.Label2);
  SetLabelText(Label3_, texts.Label3);
  SetLabelText(Label4_, texts.Label4);
  anglais_->setText(ToQString(texts.anglais));
  Francais2_->setText(ToQString(texts.Francais2));
  anglais1_->setTitle(ToQString(texts.anglais1));
  dataMenu_->setTitle(ToQString(texts.dataMenu));
  recordAction_->setText(ToQString(texts.recordAction));
  chartAction_->setText(ToQString(texts.chartAction));
  chart_->SetFrench(texts.french);
  language_ = &texts;
  UseQtTexts(texts.french);
  UpdateRecordingActions();
  UpdateStateItems();
  ApplyAccessibleTexts(texts);
  ShowSetup();
}

void TForm1::UseQtTexts(bool french) {
  if (!french) {
    qtTexts_.reset();
    return;
  }
  if (qtTexts_) return;
  auto translator = std::make_unique<QTranslator>();
  // Without Qt's translations installed its buttons stay in English, as they
  // were before French was chosen; the window's own texts need none of it.
  if (!translator->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  qtTexts_ = std::move(translator);
}

void TForm1::ApplyAccessibleTexts(const LanguageTexts& texts) {
  const auto numbered = [](std::string_view text, std::size_t index) {
    return ToQString(text).arg(index + 1);
  };
  for (std::size_t i = 0; i < outputFields_.size(); ++i) {
    outputFields_[i]->setAccessibleName(numbered(texts.outputName, i));
    outputFields_[i]->setAccessibleDescription(numbered(texts.outputDescription, i));
    spinButtons_[i]->setAccessibleName(numbered(texts.spinName, i));
    spinButtons_[i]->setAccessibleDescription(numbered(texts.spinDescription, i));
    spinButtons_[i]->UpArrow()->setAccessibleName(numbered(texts.upArrowName, i));
    spinButtons_[i]->DownArrow()->setAccessibleName(numbered(texts.downArrowName, i));
  }
  for (std::size_t i = 0; i < inputFields_.size(); ++i) {
    inputFields_[i]->setAccessibleName(numbered(texts.inputName, i));
    inputFields_[i]->setAccessibleDescription(numbered(texts.inputDescription, i));
  }
  clientArea_->setAccessibleName(ToQString(texts.panelName));
  clientArea_->setAccessibleDescription(ToQString(texts.panelDescription));
}

void TForm1::SetLabelText(QLabel* label, std::string_view text) {
  // Labels fit their text and grow to the right of their fixed left edge.
  label->setText(ToQString(text));
  label->resize(label->sizeHint().width(), label->height());
}

}  // namespace volmira
