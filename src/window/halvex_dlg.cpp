#include "window/halvex_dlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QValidator>
#include <climits>
#include <string>

#include "jobs/time_left.h"
#include "system/print_system.h"
#include "window/about_dlg.h"
#include "window/app_icon.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/translation.h"

namespace halvex {

namespace {

const QColor kBackground(242, 242, 242);

enum class ControlKind {
  Button,
  Edit,
  Progress,
  Label,
  Combo,
  Group,
  Banner,
  Strip,
  Picture,
  BlackFrame
};

enum Style : unsigned {
  kNone = 0,
  kDisabled = 1u << 0,
  kReadOnly = 1u << 1,
  kNoBorder = 1u << 2,
  kHidden = 1u << 3,
  kLowerCase = 1u << 4,
  kCentred = 1u << 5,
  kSorted = 1u << 6,
};

struct ControlRow {
  int Id;  // -1 for the labels, frames and pictures
  ControlKind Kind;
  const char* Text;
  int X, Y, Width, Height;  // dialog units
  unsigned Style;
};

// Pictures and frames first: the toolkit stacks later widgets above earlier ones.
constexpr ControlRow kControls[] = {
    {-1, ControlKind::Banner, "", 0, 0, 1009, 30, kNone},
    {-1, ControlKind::Strip, "", 0, 362, 439, 20, kNone},
    {-1, ControlKind::Group, "", 7, 39, 424, 87, kNone},
    {-1, ControlKind::Group, "", 8, 142, 422, 82, kNone},
    {-1, ControlKind::Group, "", 9, 241, 247, 98, kNone},
    {-1, ControlKind::Group, "", 264, 241, 167, 98, kNone},
    // Our own pictures beside the groups; the sizes are ours too (the pictures are decoration).
    {-1, ControlKind::Picture, "file", 15, 48, 72, 70, kNone},
    {-1, ControlKind::Picture, "settings", 18, 158, 72, 56, kNone},
    {-1, ControlKind::Picture, "nozzles", 17, 255, 34, 76, kNone},
    {-1, ControlKind::Picture, "usb", 274, 253, 72, 50, kNone},
    {-1, ControlKind::BlackFrame, "", 53, 275, 20, 20, kNone},
    {kIdOpenFile, ControlKind::Button, "Open File", 353, 54, 59, 26, kNone},
    {kIdFilePath, ControlKind::Edit, "", 102, 57, 239, 20, kDisabled},
    {kIdPrint, ControlKind::Button, "Print", 353, 90, 57, 25, kNone},
    // Right under Print, in the gap between the file row and the settings; enabled only while a
    // worker runs.
    {kIdStop, ControlKind::Button, "Stop", 353, 127, 57, 14, kDisabled},
    {kIdProgress, ControlKind::Progress, "", 103, 94, 238, 21, kNone},
    {-1, ControlKind::Label, "UV LED Interval", 289, 171, 50, 8, kNone},
    {kIdUvLedInterval, ControlKind::Edit, "", 349, 166, 57, 17, kNone},
    {-1, ControlKind::Label, "Add White Times", 284, 197, 59, 12, kNone},
    {kIdAddWhiteTimes, ControlKind::Edit, "", 349, 194, 57, 15, kLowerCase},
    {-1, ControlKind::Label, "Eclosion intensity", 106, 182, 56, 14, kNone},
    {kIdFeatherType, ControlKind::Combo, "", 166, 179, 101, 44, kNone},
    {-1, ControlKind::Label, "Nozzle Check", 106, 259, 42, 8, kCentred},
    {-1, ControlKind::Label, "Prints pattern that lets you check whether", 106, 272, 136, 8, kNone},
    {-1, ControlKind::Label, "print head nozzles are clogged", 106, 283, 96, 8, kNone},
    {kIdNozzleCheck, ControlKind::Button, "Nozzle Check", 105, 298, 92, 26, kNone},
    {-1, ControlKind::Label, "Device Connect", 365, 264, 50, 8, kNone},
    {-1, ControlKind::Label, "USB data interface:", 355, 275, 65, 8, kNone},
    {kIdConnect, ControlKind::Button, "Connect", 365, 289, 50, 17, kNone},
    {kIdDeviceList, ControlKind::Combo, "", 275, 312, 141, 24, kSorted},
    {-1, ControlKind::Label, "DPI:", 5, 368, 24, 12, kNone},
    {kIdPassText, ControlKind::Edit, "", 21, 368, 30, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Print mode:", 61, 368, 38, 8, kNone},
    {kIdMode, ControlKind::Edit, "", 99, 368, 37, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Width:", 143, 369, 26, 9, kNone},
    {kIdWidth, ControlKind::Edit, "", 167, 368, 40, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Height:", 211, 368, 25, 12, kNone},
    {kIdHeight, ControlKind::Edit, "", 237, 368, 40, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Print direction:", 281, 369, 48, 8, kNone},
    {kIdDirection, ControlKind::Edit, "", 329, 368, 51, 12, kReadOnly | kNoBorder},
    {kIdSpeedText, ControlKind::Edit, "", 393, 368, 45, 12, kReadOnly | kNoBorder | kHidden},
};

constexpr int kDialogWidth = 439;
constexpr int kDialogHeight = 389;

// How often the progress bar's time left is redrawn while a print runs: the tail bands and the
// waits move no progress, but the time left still counts down.
constexpr int kTimeLeftRefreshMs = 1000;

// The add-white edit turns what is typed into lower case, as its edit style asks.
class LowerCaseValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    input = input.toLower();
    return Acceptable;
  }
};

// Our own picture for the black banner across the top: the program's name and the four inks.
class Banner final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 222, 0),
                           QColor(255, 255, 255)};
    const int band = qMax(2, height() / 10);
    const int right = parentWidget()->width();
    for (int i = 0; i < 4; ++i) {
      painter.fillRect(
          QRect(right - (4 - i) * 3 * band - band, band * 2, 2 * band, height() - band * 4),
          inks[i]);
    }
    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.6);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(height() / 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Halvex"));
  }
};

// Behind the bottom line of parameter fields: a light strip with a rule above it.
class Strip final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(252, 252, 252));
    painter.setPen(QColor(200, 200, 200));
    painter.drawLine(0, 0, width(), 0);
  }
};

// Line drawings for the groups: a print file, the job's settings, the head's nozzles, the cable.
class Picture final : public QWidget {
 public:
  Picture(const char* subject, QWidget* parent) : QWidget(parent), subject_(subject) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height()) * 0.8;
    painter.translate((width() - side) / 2, (height() - side) / 2);
    painter.scale(side / 100, side / 100);
    painter.setPen(QPen(QColor(90, 96, 106), 3));
    painter.setBrush(Qt::NoBrush);
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 222, 0),
                           QColor(40, 40, 40)};
    if (subject_ == "file") {
      painter.drawPolygon(QPolygonF({{20, 5}, {65, 5}, {82, 22}, {82, 95}, {20, 95}}));
      painter.drawPolyline(QPolygonF({{65, 5}, {65, 22}, {82, 22}}));
      for (int i = 0; i < 4; ++i) painter.fillRect(QRectF(30, 35 + i * 14, 42, 8), inks[i]);
    } else if (subject_ == "settings") {
      for (int i = 0; i < 3; ++i) {
        const qreal y = 20 + i * 30;
        painter.drawLine(QPointF(10, y), QPointF(90, y));
        painter.setBrush(inks[i]);
        painter.drawEllipse(QPointF(25 + i * 25, y), 8, 8);
        painter.setBrush(Qt::NoBrush);
      }
    } else if (subject_ == "nozzles") {
      painter.setBrush(QColor(200, 204, 210));
      painter.drawRoundedRect(QRectF(10, 10, 80, 30), 5, 5);
      for (int i = 0; i < 4; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(inks[i]);
        painter.drawEllipse(QRectF(18 + i * 18, 52 + (i % 2) * 10, 10, 14));
        painter.drawEllipse(QRectF(18 + i * 18, 76 + ((i + 1) % 2) * 6, 10, 14));
      }
    } else if (subject_ == "usb") {
      painter.drawLine(QPointF(50, 90), QPointF(50, 15));
      painter.setBrush(QColor(90, 96, 106));
      painter.drawPolygon(QPolygonF({{50, 5}, {42, 18}, {58, 18}}));
      painter.drawPolyline(QPolygonF({{50, 70}, {25, 50}, {25, 38}}));
      painter.drawRect(QRectF(20, 28, 10, 10));
      painter.drawPolyline(QPolygonF({{50, 58}, {75, 40}, {75, 30}}));
      painter.drawEllipse(QPointF(75, 25), 6, 6);
      painter.drawEllipse(QPointF(50, 92), 7, 7);
    }
  }

 private:
  std::string subject_;
};

QString IdName(int id) {
  return QString::number(id);
}

// The file system's own bytes for a name the file dialog gave.
std::filesystem::path LocalPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

CHalvexDlg::CHalvexDlg(PrintSystem& system, PanelRelay& relay, Seams seams, QWidget* parent)
    : QDialog(parent),
      system_(system),
      relay_(relay),
      seams_(std::move(seams)),
      font_(DialogFont()),
      units_(font_),
      icon_(QPixmap::fromImage(DrawAppIcon())) {
  setObjectName(QStringLiteral("102"));
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  // A fixed frame with caption and close box; shown in the task bar as a top-level window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(font_);
  CreateControls();
  setFixedSize(units_.X(kDialogWidth), units_.Y(kDialogHeight));

  auto* about = new QAction(QString::fromUtf8(kAboutItemText), this);
  about->setObjectName(QStringLiteral("about"));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  about->setShortcutContext(Qt::WindowShortcut);
  connect(about, &QAction::triggered, this, &CHalvexDlg::OnAbout);
  // No window menu to extend here, so the item lives in the window's context menu and on F1.
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  timeLeftTimer_ = new QTimer(this);
  timeLeftTimer_->setInterval(kTimeLeftRefreshMs);
  connect(timeLeftTimer_, &QTimer::timeout, this, &CHalvexDlg::UpdateProgressText);

  relay_.AttachWorkerMessages(this);
  relay_.WatchStop(system_.Sequences().Stop());
}

CHalvexDlg::~CHalvexDlg() {
  if (seams_.Devices != nullptr) seams_.Devices->Unwatch();
  relay_.UnwatchStop();
  relay_.AttachWorkerMessages(nullptr);
}

void CHalvexDlg::CreateControls() {
  QPalette background = palette();
  background.setColor(QPalette::Window, kBackground);
  setPalette(background);
  setAutoFillBackground(true);

  for (const ControlRow& row : kControls) {
    QWidget* widget = nullptr;
    switch (row.Kind) {
      case ControlKind::Button: {
        auto* button = new QPushButton(QString::fromUtf8(row.Text), this);
        widget = button;
        if (row.Id == kIdOpenFile)
          connect(button, &QPushButton::clicked, this, &CHalvexDlg::OnOpenFile);
        if (row.Id == kIdPrint) {
          printButton_ = button;
          connect(button, &QPushButton::clicked, this, &CHalvexDlg::OnPrint);
        }
        if (row.Id == kIdNozzleCheck) {
          nozzleCheckButton_ = button;
          connect(button, &QPushButton::clicked, this, &CHalvexDlg::OnNozzleCheck);
        }
        if (row.Id == kIdConnect)
          connect(button, &QPushButton::clicked, this, &CHalvexDlg::OnConnect);
        if (row.Id == kIdStop) {
          stopButton_ = button;
          button->setEnabled(false);
          connect(button, &QPushButton::clicked, this, &CHalvexDlg::OnStop);
        }
        break;
      }
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        widget = edit;
        if (row.Style & kDisabled) edit->setEnabled(false);
        if (row.Style & kReadOnly) {
          edit->setReadOnly(true);
          edit->setFocusPolicy(Qt::ClickFocus);
        }
        if (row.Style & kNoBorder) {
          edit->setFrame(false);
          // Borderless read-only fields show the window behind them, as statics do.
          QPalette clear = edit->palette();
          clear.setBrush(QPalette::Base, Qt::transparent);
          edit->setPalette(clear);
          // Text at the top, level with the labels beside it, as a borderless edit draws it.
          edit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        if (row.Style & kLowerCase) edit->setValidator(new LowerCaseValidator(edit));
        if (row.Style & kHidden) edit->setVisible(false);
        break;
      }
      case ControlKind::Progress: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        progress_ = bar;
        widget = bar;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(QString::fromUtf8(row.Text), this);
        label->setAlignment(((row.Style & kCentred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::Combo: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // Typed text stays in the edit field; it never becomes a list item.
        combo->setInsertPolicy(QComboBox::NoInsert);
        widget = combo;
        break;
      }
      case ControlKind::Group:
        widget = new QGroupBox(this);
        break;
      case ControlKind::Banner:
        widget = new Banner(this);
        break;
      case ControlKind::Strip:
        widget = new Strip(this);
        break;
      case ControlKind::Picture:
        widget = new Picture(row.Text, this);
        break;
      case ControlKind::BlackFrame: {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Plain);
        QPalette black = frame->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(black);
        widget = frame;
        break;
      }
    }
    QRect geometry = units_.ToPixels(row.X, row.Y, row.Width, row.Height);
    if (row.Kind == ControlKind::Combo) {
      // A drop-down's height in the template is the height of its open list; the closed box
      // takes the font's height.
      geometry.setHeight(widget->sizeHint().height());
    }
    widget->setGeometry(geometry);
    if (row.Id >= 0) widget->setObjectName(IdName(row.Id));
  }

  deviceList_ = findChild<QComboBox*>(IdName(kIdDeviceList));
  filePath_ = findChild<QLineEdit*>(IdName(kIdFilePath));
  height_ = findChild<QLineEdit*>(IdName(kIdHeight));
  width_ = findChild<QLineEdit*>(IdName(kIdWidth));
  speedText_ = findChild<QLineEdit*>(IdName(kIdSpeedText));
  passText_ = findChild<QLineEdit*>(IdName(kIdPassText));
  addWhiteTimes_ = findChild<QLineEdit*>(IdName(kIdAddWhiteTimes));
  direction_ = findChild<QLineEdit*>(IdName(kIdDirection));
  mode_ = findChild<QLineEdit*>(IdName(kIdMode));
  uvLedInterval_ = findChild<QLineEdit*>(IdName(kIdUvLedInterval));
  featherType_ = findChild<QComboBox*>(IdName(kIdFeatherType));

  // Commands without a control: reachable by id through OnCommand, and as actions for tools.
  for (int id : {kIdFullChannelMaskOff, kIdFullChannelMaskOn}) {
    auto* command = new QAction(this);
    command->setObjectName(IdName(id));
    connect(command, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
}

int CHalvexDlg::DoModal() {
  OnInitDialog();
  return exec();
}

void CHalvexDlg::OnInitDialog() {
  // The controls, the background and the About item were made with the window.
  setWindowIcon(icon_);
  system_.LoadSettings();
  addWhiteTimes_->setText(QString::number(system_.Job().AddWhiteTimes));
  featherType_->addItem(QStringLiteral("Sharp edges"));
  system_.Job().FeatherType = 0;
  featherType_->setCurrentIndex(0);
  if (system_.Control().IsIdle()) {
    system_.Control().Connect();
    ShowDeviceScan();
  }
  // From the watch's thread; the queued call runs on this thread, and none is left once the
  // destructor has unwatched (Qt drops events for a window that is gone).
  if (seams_.Devices != nullptr)
    seams_.Devices->Watch([this] {
      QMetaObject::invokeMethod(this, &CHalvexDlg::OnDevicesChanged, Qt::QueuedConnection);
    });
  // The texts of the built window in the operator's language (unchanged where none applies).
  TranslateWidgets(this);
}

bool CHalvexDlg::OnCommand(int id) {
  switch (id) {
    case kIdConnect:
      OnConnect();
      return true;
    case kIdOpenFile:
      OnOpenFile();
      return true;
    case kIdPrint:
      OnPrint();
      return true;
    case kIdNozzleCheck:
      OnNozzleCheck();
      return true;
    case kIdStop:
      OnStop();
      return true;
    case kIdFullChannelMaskOff:
      OnFullChannelMaskOff();
      return true;
    case kIdFullChannelMaskOn:
      OnFullChannelMaskOn();
      return true;
    default:
      return false;
  }
}

void CHalvexDlg::OnConnect() {
  // While a worker owns the device the list stays as it is, without a word.
  if (!system_.Control().IsIdle()) return;
  system_.Control().Connect();
  ShowDeviceScan();
}

// A file opened while a worker runs is read into records of the window's own: the job keeps its
// file and its PrintJob, and the new path waits in 1012 for the next Print.
struct CHalvexDlg::SideFile {
  explicit SideFile(OperatorPanel& panel) : Reader(File, Job, panel) {}
  JobFile File;
  PrintJob Job;
  JobHeaderReader Reader;
};

OpenFileResult CHalvexDlg::OpenWhileBusy(const std::filesystem::path& path) {
  if (!sideFile_) sideFile_ = std::make_unique<SideFile>(relay_);
  OpenFileResult result;
  if (!sideFile_->File.Open(path)) return result;
  result.Opened = true;
  sideFile_->Reader.ReadJobHeader();
  result.Rejection = sideFile_->Reader.CheckJobLimits();
  result.Summary = sideFile_->Reader.FormatJobSummary();
  sideFile_->File.Close();
  return result;
}

void CHalvexDlg::OnOpenFile() {
  const QString chosen = seams_.Files.ChoosePrintFile(this);
  if (chosen.isEmpty()) return;
  filePath_->setText(chosen);
  // A resolution message comes through the relay, on this thread, straight to a box.
  const OpenFileResult result = system_.Control().IsIdle() ? system_.OpenJobFile(LocalPath(chosen))
                                                           : OpenWhileBusy(LocalPath(chosen));
  if (!result.Opened) return;
  if (result.Rejection) {
    ShowMessageText(QString::fromStdString(*result.Rejection));
    filePath_->clear();
  }
  passText_->setText(QString::fromStdString(result.Summary.PassText));
  height_->setText(QString::fromStdString(result.Summary.HeightText));
  width_->setText(QString::fromStdString(result.Summary.WidthText));
  direction_->setText(QString::fromStdString(result.Summary.DirectionText));
  mode_->setText(QString::fromStdString(result.Summary.ModeText));
}

void CHalvexDlg::OnPrint() {
  PrintRequest request;
  request.UvLedIntervalText = uvLedInterval_->text().toStdString();
  request.AddWhiteTimesText = addWhiteTimes_->text().toStdString();
  // Text typed into the list's edit field selects no item (-1); the core prints with item 0.
  request.FeatherTypeIndex = featherType_->findText(featherType_->currentText(), Qt::MatchExactly);
  // The path is whatever 1012 holds: emptied when a file was refused, kept when it would not open.
  const StartResult result = system_.Control().StartPrint(request, LocalPath(filePath_->text()));
  AfterStart(result, true);
}

void CHalvexDlg::OnNozzleCheck() {
  AfterStart(system_.Control().StartNozzleCheck(), false);
}

void CHalvexDlg::AfterStart(StartResult result, bool printJob) {
  // A refusal's message has been shown; a busy refusal scanned nothing.
  if (result != StartResult::Busy) ShowDeviceScan();
  if (result == StartResult::Started) {
    // The worker's hand-back is queued behind this handler, so it always comes after this.
    printButton_->setEnabled(false);
    nozzleCheckButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    if (printJob) {
      UpdateProgressText();
      progress_->setTextVisible(true);
      timeLeftTimer_->start();
    }
  }
}

void CHalvexDlg::OnStop() {
  if (!system_.RequestStop()) return;
  // Once is enough; the worker hands the buttons back when its end steps are done.
  stopButton_->setEnabled(false);
  // The worker no longer waits for the box it may have shown.
  seams_.Messages.CloseWorkerMessage();
}

void CHalvexDlg::OnDevicesChanged() {
  // Never while a worker owns the device: the list follows once the worker is done.
  if (!system_.Control().RefreshDevices()) {
    devicesChangedWhileBusy_ = true;
    return;
  }
  devicesChangedWhileBusy_ = false;
  ShowDeviceScan();
}

void CHalvexDlg::UpdateProgressText() {
  const std::string left = FormatTimeLeft(system_.Sequences().TimeLeftUs());
  progress_->setFormat(QStringLiteral("%p%  ") + QString::fromStdString(left));
}

void CHalvexDlg::OnFullChannelMaskOff() {
  system_.Control().SetFullChannelMask(0);
}
void CHalvexDlg::OnFullChannelMaskOn() {
  system_.Control().SetFullChannelMask(1);
}

void CHalvexDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CHalvexDlg::ShowMessage(const std::string& text) {
  ShowMessageText(QString::fromStdString(text));
}

void CHalvexDlg::ShowMessageText(const QString& text) {
  seams_.Messages.Inform(this, TranslateText(text));
}

void CHalvexDlg::SetProgressRange(uint32_t low, uint32_t high) {
  progressShift_ = 0;
  while ((high >> progressShift_) > static_cast<uint32_t>(INT_MAX)) ++progressShift_;
  const int lowest = static_cast<int>(low >> progressShift_);
  // An empty range would turn the bar into a busy indicator; show an empty bar instead.
  const int highest = qMax(static_cast<int>(high >> progressShift_), lowest + 1);
  progress_->setRange(lowest, highest);
}

void CHalvexDlg::SetProgressPosition(uint32_t position) {
  // The bar ignores positions outside its range; a worker's position past the end shows full.
  const qint64 scaled = position >> progressShift_;
  progress_->setValue(
      static_cast<int>(qBound(qint64{progress_->minimum()}, scaled, qint64{progress_->maximum()})));
  if (progress_->isTextVisible()) UpdateProgressText();
}

void CHalvexDlg::WorkerFinished() {
  printButton_->setEnabled(true);
  nozzleCheckButton_->setEnabled(true);
  stopButton_->setEnabled(false);
  timeLeftTimer_->stop();
  progress_->setTextVisible(false);
  if (devicesChangedWhileBusy_) OnDevicesChanged();
}

void CHalvexDlg::ShowWorkerMessage(const std::string& text) {
  seams_.Messages.InformWorker(this, TranslateText(QString::fromStdString(text)));
}

void CHalvexDlg::keyPressEvent(QKeyEvent* event) {
  // Enter in a field or list runs no command (a dialog would otherwise click its first button);
  // on a focused button the button takes it before it comes here.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CHalvexDlg::done(int result) {
  // The close box and Esc end here. A running worker cannot be stopped or waited for (it may be
  // held in a transfer or a status wait for good), so the program ends around it.
  if (!system_.Control().IsIdle() && seams_.EndWithRunningWorker) {
    system_.RecordInterruptedJob();
    seams_.EndWithRunningWorker();
  }
  QDialog::done(result);
}

void CHalvexDlg::ShowDeviceScan() {
  const DeviceScan& scan = system_.Devices();
  deviceList_->clear();
  // The core gives the names in the list's sorted order.
  for (const std::string& name : scan.DeviceNames())
    deviceList_->addItem(QString::fromStdString(name));
  deviceList_->setCurrentIndex(scan.SelectedIndex());
  speedText_->setText(QString::fromStdString(scan.SpeedText()));
}

}  // namespace halvex
