#pragma once

// The front panel: four output fields with their spin buttons, two input
// fields, the language menu, and the timer that runs an exchange every second.

#include <QMainWindow>
#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "exchange/hid_backend.h"
#include "exchange/hid_controller.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTimer;

namespace volmira {

class ClientArea;
class SpinButton;
struct LanguageTexts;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTimer1Interval{1000};
  using Handler = void (TForm1::*)();

  explicit TForm1(std::unique_ptr<HidBackend> backend, QWidget* parent = nullptr);
  ~TForm1() override;

  HidDeviceController& DeviceController();

 public slots:
  void FormCreate();
  void FormMouseDown();
  // One exchange with the board. Throws ConversionError when an output field
  // is not an integer, after pausing the exchange.
  void Button1Click();

  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit1DblClick();
  void Edit2DblClick();
  void Edit3DblClick();
  void Edit4DblClick();

  void SpinButton1UpClick();
  void SpinButton2UpClick();
  void SpinButton3UpClick();
  void SpinButton4UpClick();
  void SpinButton1DownClick();
  void SpinButton2DownClick();
  void SpinButton3DownClick();
  void SpinButton4DownClick();

  void anglaisClick();
  void Francais2Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class Panel;

  void BuildLayout();
  void ConnectHandlers();
  void RunHandler(Handler handler);
  void RefreshDevices();
  void SetTimer1Enabled(bool enabled);
  void OutputChanged();
  void ToggleOutput(int index);
  void SpinClick(int index, const QString& text);
  void ApplyLanguage(const LanguageTexts& texts);
  void SetLabelText(QLabel* label, std::string_view text);

  std::unique_ptr<HidBackend> backend_;  // handed to the controller by FormCreate
  std::unique_ptr<HidDeviceController> controller_;
  std::unique_ptr<Panel> panel_;

  ClientArea* clientArea_ = nullptr;
  std::array<QLineEdit*, 4> outputFields_{};
  std::array<QString, 4> lastOutputTexts_;  // what each output field held at its last change
  std::array<QLineEdit*, 2> inputFields_{};
  std::array<SpinButton*, 4> spinButtons_{};
  QLabel* label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLabel* Label4_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QMenu* anglais1_ = nullptr;
  QAction* anglais_ = nullptr;
  QAction* Francais2_ = nullptr;
  std::string decimalSeparator_ = ".";
  bool centred_ = false;
  bool errorBoxOpen_ = false;
};

}  // namespace volmira
