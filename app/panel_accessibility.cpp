#include "app/panel_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QToolButton>

#include "app/client_area.h"
#include "app/spin_button.h"

namespace volmira {

namespace {

class SpinButtonAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpinButtonAccessible(SpinButton* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return FieldText();
    return QAccessibleWidget::text(type);
  }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    if (name == increaseAction()) {
      Spin()->UpArrow()->click();
    } else if (name == decreaseAction()) {
      Spin()->DownArrow()->click();
    }
  }
  QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

  // The field may hold any text while the user edits it; only 0 and 1 are
  // values.
  QVariant currentValue() const override {
    bool number = false;
    const int value = FieldText().toInt(&number);
    return number ? QVariant(value) : QVariant();
  }
  // As a click on the arrow that sets the value: it resumes the exchange even
  // when the field held that value already.
  void setCurrentValue(const QVariant& value) override {
    doAction(value.toInt() > 0 ? increaseAction() : decreaseAction());
  }
  QVariant maximumValue() const override { return 1; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  SpinButton* Spin() const { return static_cast<SpinButton*>(widget()); }
  QString FieldText() const {
    const QLineEdit* field = Spin()->Field();
    return field != nullptr ? field->text() : QString();
  }
};

class ClientAreaAccessible : public QAccessibleWidget {
 public:
  explicit ClientAreaAccessible(ClientArea* area) : QAccessibleWidget(area, QAccessible::Pane) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<ClientArea*>(widget())->PressBackground();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != pressAction()) return {};
    return {QKeySequence(ClientArea::kResumeKey).toString(QKeySequence::NativeText)};
  }
};

// Qt's accessibility keeps the interfaces it is handed and deletes them.
QAccessibleInterface* PanelInterface(const QString& className, QObject* object) {
  // Asked with each class name up the object's hierarchy, most derived first.
  if (className == QLatin1String(SpinButton::staticMetaObject.className())) {
    return new SpinButtonAccessible(static_cast<SpinButton*>(object));
  }
  if (className == QLatin1String(ClientArea::staticMetaObject.className())) {
    return new ClientAreaAccessible(static_cast<ClientArea*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallPanelAccessibility() {
  // Qt keeps a factory once however often it is installed.
  QAccessible::installFactory(&PanelInterface);
}

}  // namespace volmira
