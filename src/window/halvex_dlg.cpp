// SPDX-License-Identifier: Apache-2.0
#include "window/halvex_dlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "history/history_table.h"
#include "jobs/time_left.h"
#include "link/device_scan.h"
#include "system/print_system.h"
#include "window/about_dlg.h"
#include "window/app_icon.h"
#include "window/file_picture.h"
#include "window/history_view.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/translation.h"
#include "window/window_texts.h"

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
  FilePicture,
  StatusLabel,
  BlackFrame
};

enum Style : unsigned {
  kNone = 0,
  kDisabled = 1u << 0,
  kReadOnly = 1u << 1,
  kNoBorder = 1u << 2,
  kHidden = 1u << 3,
  kDigits = 1u << 4,
  kCentred = 1u << 5,
  kSorted = 1u << 6,
  kRight = 1u << 7,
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
    // The status strip under the five texts.
    {-1, ControlKind::Strip, "", 0, 383, 439, 16, kNone},
    {-1, ControlKind::Group, "", 7, 39, 424, 87, kNone},
    {-1, ControlKind::Group, "", 8, 142, 422, 82, kNone},
    {-1, ControlKind::Group, "", 9, 241, 247, 98, kNone},
    {-1, ControlKind::Group, "", 264, 241, 167, 98, kNone},
    // Our own pictures beside the groups; the sizes are ours too (the pictures are decoration).
    // The loaded file's own picture, or the decoration while there is none.
    {kIdFilePicture, ControlKind::FilePicture, "file", 15, 48, 72, 70, kNone},
    {-1, ControlKind::Picture, "settings", 18, 158, 72, 56, kNone},
    {-1, ControlKind::Picture, "nozzles", 17, 255, 34, 76, kNone},
    {-1, ControlKind::Picture, "usb", 274, 253, 72, 50, kNone},
    {-1, ControlKind::BlackFrame, "", 53, 275, 20, 20, kNone},
    {kIdOpenFile, ControlKind::Button, "Open File", 353, 54, 59, 26, kNone},
    // Read-only rather than disabled, so the path reads in the normal text colour.
    {kIdFilePath, ControlKind::Edit, "", 102, 57, 239, 20, kReadOnly},
    {kIdNextFile, ControlKind::StatusLabel, "", 102, 79, 239, 10, kNone},
    {kIdPrint, ControlKind::Button, "Print", 353, 90, 57, 25, kNone},
    // Right under Print, as tall and as wide, over the file group's lower edge (the settings
    // group starts just below); enabled only while a worker runs.
    {kIdStop, ControlKind::Button, "Stop", 353, 116, 57, 25, kDisabled},
    {kIdProgress, ControlKind::Progress, "", 103, 94, 238, 21, kNone},
    {-1, ControlKind::Label, "UV LED Interval", 289, 171, 50, 8, kNone},
    {kIdUvLedInterval, ControlKind::Edit, "", 349, 166, 57, 17, kDigits},
    {-1, ControlKind::Label, "Add White Times", 284, 197, 59, 12, kNone},
    {kIdAddWhiteTimes, ControlKind::Edit, "", 349, 194, 57, 15, kDigits},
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
    // Wider than the template's 37 units, up to the next label, so that an eight-letter mode
    // name ("WWWWKCMY") reads in full.
    {kIdMode, ControlKind::Edit, "", 99, 368, 43, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Width:", 143, 369, 26, 9, kNone},
    {kIdWidth, ControlKind::Edit, "", 167, 368, 40, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Height:", 211, 368, 25, 12, kNone},
    {kIdHeight, ControlKind::Edit, "", 237, 368, 40, 12, kReadOnly | kNoBorder},
    {-1, ControlKind::Label, "Print direction:", 281, 369, 48, 8, kNone},
    {kIdDirection, ControlKind::Edit, "", 329, 368, 51, 12, kReadOnly | kNoBorder},
    {kIdSpeedText, ControlKind::Edit, "", 393, 368, 45, 12, kReadOnly | kNoBorder | kHidden},
    {kIdStatus, ControlKind::StatusLabel, "", 5, 386, 254, 10, kNone},
    {kIdPrinterState, ControlKind::StatusLabel, "", 262, 386, 172, 10, kRight},
};

constexpr int kDialogWidth = 439;
// The window's 389 units and the status strip under them.
constexpr int kDialogHeight = 399;

// How often the progress bar's time left is redrawn while a worker runs: the tail bands and the
// waits move no progress, but the time left still counts down (or the wait shows).
constexpr int kTimeLeftRefreshMs = 250;

// No sign of the printer for this long (on the link's clock) and the job waits for it: longer
// than the widest band's pass and the ready wait after it.
constexpr int64_t kWaitingAfterUs = 5'000'000;

// The picture of the loaded file is built at most this size; the row beside the file shows it
// scaled down, a click shows it as it is.
constexpr int kFilePictureMax = 720;

// UV LED Interval and Add White Times take digits only, and at most 255: both reach the printer
// as one byte. An empty field stays allowed (it prints as 0).
class DigitsValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    if (input.isEmpty()) return Acceptable;
    if (input.size() > 3) return Invalid;
    for (QChar c : input)
      if (!c.isDigit() || c.unicode() > 0x7F) return Invalid;
    return input.toInt() <= 255 ? Acceptable : Invalid;
  }
};

// A message of the core on one line of the status strip, in the operator's language: the
// catalogue gives a message that has a Chinese and an English line ("Chinese\nEnglish") as the
// one line of the locale; where none applies, the English line stands for both.
QString StatusLine(const QString& message) {
  QString text = TranslateText(message);
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const qsizetype line = text.lastIndexOf(QLatin1Char('\n'));
  return line < 0 ? text : text.mid(line + 1);
}

QString FileName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// "m:ss", "h:mm:ss" past an hour, as the history table writes it.
QString Duration(int64_t ms) {
  return QString::fromStdString(HistoryDuration(ms));
}

}  // namespace

QString TimeLeftText(std::optional<int64_t> remainingUs) {
  if (!remainingUs) return TranslateText(kEstimatingText);
  return TranslateText(kTimeLeftText).arg(QString::fromStdString(TimeLeftClock(*remainingUs)));
}

namespace {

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
void DrawDecoration(QPainter& painter, const QString& subject, int width, int height) {
  {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width, height) * 0.8;
    painter.translate((width - side) / 2, (height - side) / 2);
    painter.scale(side / 100, side / 100);
    painter.setPen(QPen(QColor(90, 96, 106), 3));
    painter.setBrush(Qt::NoBrush);
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 222, 0),
                           QColor(40, 40, 40)};
    if (subject == "file") {
      painter.drawPolygon(QPolygonF({{20, 5}, {65, 5}, {82, 22}, {82, 95}, {20, 95}}));
      painter.drawPolyline(QPolygonF({{65, 5}, {65, 22}, {82, 22}}));
      for (int i = 0; i < 4; ++i) painter.fillRect(QRectF(30, 35 + i * 14, 42, 8), inks[i]);
    } else if (subject == "settings") {
      for (int i = 0; i < 3; ++i) {
        const qreal y = 20 + i * 30;
        painter.drawLine(QPointF(10, y), QPointF(90, y));
        painter.setBrush(inks[i]);
        painter.drawEllipse(QPointF(25 + i * 25, y), 8, 8);
        painter.setBrush(Qt::NoBrush);
      }
    } else if (subject == "nozzles") {
      painter.setBrush(QColor(200, 204, 210));
      painter.drawRoundedRect(QRectF(10, 10, 80, 30), 5, 5);
      for (int i = 0; i < 4; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(inks[i]);
        painter.drawEllipse(QRectF(18 + i * 18, 52 + (i % 2) * 10, 10, 14));
        painter.drawEllipse(QRectF(18 + i * 18, 76 + ((i + 1) % 2) * 6, 10, 14));
      }
    } else if (subject == "usb") {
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
}

class Picture final : public QWidget {
 public:
  Picture(const char* subject, QWidget* parent)
      : QWidget(parent), subject_(QString::fromUtf8(subject)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawDecoration(painter, subject_, width(), height());
  }

 private:
  QString subject_;
};

// Beside the file row: the loaded file's picture on its dark ground, or the decoration while no
// file is loaded. A click opens the larger view.
class FilePictureView final : public QWidget {
 public:
  FilePictureView(std::function<const QImage&()> picture, std::function<void()> open,
                  QWidget* parent)
      : QWidget(parent), picture_(std::move(picture)), open_(std::move(open)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QImage& picture = picture_();
    if (picture.isNull()) {
      DrawDecoration(painter, QStringLiteral("file"), width(), height());
      return;
    }
    painter.fillRect(rect(), QColor::fromRgb(kPictureGround));
    const QSize fitted = picture.size().scaled(size() - QSize(4, 4), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && !picture_().isNull()) open_();
  }

 private:
  std::function<const QImage&()> picture_;
  std::function<void()> open_;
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
  // The controls stand on a page of the template's size; where the screen is too small for it,
  // the page scrolls inside the window.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("content"));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  content_->setFixedSize(units_.X(kDialogWidth), units_.Y(kDialogHeight));
  scroll_->setWidget(content_);
  CreateControls();
  setFixedSize(content_->size());

  auto* about = new QAction(QString::fromUtf8(kAboutItemText), this);
  about->setObjectName(QStringLiteral("about"));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  about->setShortcutContext(Qt::WindowShortcut);
  connect(about, &QAction::triggered, this, &CHalvexDlg::OnAbout);
  // No window menu to extend here, so the item lives in the window's context menu and on F1.
  addAction(about);
  auto* history = new QAction(QString::fromUtf8(kJobHistoryText), this);
  history->setObjectName(QStringLiteral("history"));
  connect(history, &QAction::triggered, this, &CHalvexDlg::OnJobHistory);
  addAction(history);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  timeLeftTimer_ = new QTimer(this);
  timeLeftTimer_->setInterval(kTimeLeftRefreshMs);
  connect(timeLeftTimer_, &QTimer::timeout, this, &CHalvexDlg::UpdateProgressText);

  relay_.AttachWorkerMessages(this);
  relay_.WatchStop(system_.Stop());
  // A printer whose answer has not changed for the limit has stopped answering: the link ends
  // the job (its end steps, 0xAA) and the job fails with the core's message. The operator here
  // answers the recovery's messages, and the time one stays open is no silence of the printer.
  system_.SetAnswerLimitMs(seams_.AnswerLimitMs);
  system_.SetOperatorAtHand(true);
}

CHalvexDlg::~CHalvexDlg() {
  StopFilePicture();
  if (seams_.Devices != nullptr) seams_.Devices->Unwatch();
  relay_.UnwatchStop();
  relay_.AttachWorkerMessages(nullptr);
}

void CHalvexDlg::CreateControls() {
  QPalette background = palette();
  background.setColor(QPalette::Window, kBackground);
  setPalette(background);
  setAutoFillBackground(true);
  content_->setPalette(background);
  content_->setAutoFillBackground(true);
  scroll_->setPalette(background);

  for (const ControlRow& row : kControls) {
    QWidget* widget = nullptr;
    switch (row.Kind) {
      case ControlKind::Button: {
        auto* button = new QPushButton(QString::fromUtf8(row.Text), content_);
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
        auto* edit = new QLineEdit(content_);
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
          // The whole field for the text: an eight-letter mode name needs every pixel.
          edit->setTextMargins(0, 0, 0, 0);
          edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; }"));
        }
        if (row.Style & kDigits) edit->setValidator(new DigitsValidator(edit));
        if (row.Style & kHidden) edit->setVisible(false);
        break;
      }
      case ControlKind::Progress: {
        auto* bar = new QProgressBar(content_);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        progress_ = bar;
        widget = bar;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(QString::fromUtf8(row.Text), content_);
        label->setAlignment(((row.Style & kCentred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::Combo: {
        auto* combo = new QComboBox(content_);
        combo->setEditable(true);
        // Typed text stays in the edit field; it never becomes a list item.
        combo->setInsertPolicy(QComboBox::NoInsert);
        widget = combo;
        break;
      }
      case ControlKind::Group:
        widget = new QGroupBox(content_);
        break;
      case ControlKind::Banner:
        widget = new Banner(content_);
        break;
      case ControlKind::Strip:
        widget = new Strip(content_);
        break;
      case ControlKind::Picture:
        widget = new Picture(row.Text, content_);
        break;
      case ControlKind::FilePicture: {
        auto* view = new FilePictureView([this]() -> const QImage& { return filePicture_; },
                                         [this] { OpenFilePictureView(); }, content_);
        pictureView_ = view;
        widget = view;
        break;
      }
      case ControlKind::StatusLabel: {
        auto* label = new QLabel(content_);
        label->setAlignment(((row.Style & kRight) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        widget = label;
        break;
      }
      case ControlKind::BlackFrame: {
        auto* frame = new QFrame(content_);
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
  status_ = findChild<QLabel*>(IdName(kIdStatus));
  printerState_ = findChild<QLabel*>(IdName(kIdPrinterState));
  nextFile_ = findChild<QLabel*>(IdName(kIdNextFile));

  // Commands without a control: reachable by id through OnCommand, and as actions for tools.
  for (int id : {kIdFullChannelMaskOff, kIdFullChannelMaskOn}) {
    auto* command = new QAction(this);
    command->setObjectName(IdName(id));
    connect(command, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
}

int CHalvexDlg::DoModal(const QString& file) {
  // Shown first, so that the first scan's message stands over the window, not alone.
  show();
  OnInitDialog();
  if (!file.isEmpty()) OpenChosenFile(file);
  return exec();
}

void CHalvexDlg::OnInitDialog() {
  // The controls, the background and the About item were made with the window.
  setWindowIcon(icon_);
  system_.LoadSettings();
  // Add White Times as a plan no job has set yet holds it: 0.
  addWhiteTimes_->setText(QString::number(system_.Plan().AddWhiteTimes));
  featherType_->addItem(QString::fromUtf8(kSharpEdgesText));
  featherType_->setCurrentIndex(0);
  if (system_.IsIdle()) {
    system_.Connect();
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
  // While a worker owns the device the list stays as it is; the status says why.
  if (!system_.IsIdle()) {
    SetStatus(TranslateText(kConnectWaitsText));
    return;
  }
  system_.Connect();
  ShowDeviceScan();
}

void CHalvexDlg::OnOpenFile() {
  const QString chosen = seams_.Files.ChoosePrintFile(this);
  if (chosen.isEmpty()) return;
  OpenChosenFile(chosen);
}

void CHalvexDlg::OpenChosenFile(const QString& chosen) {
  const bool busy = !system_.IsIdle();
  filePath_->setText(chosen);
  filePath_->setCursorPosition(0);
  // The picture of the file before (it is no longer the loaded one).
  StopFilePicture();
  filePicture_ = QImage();
  pictureView_->update();
  nextFile_->clear();
  // A resolution message comes through the relay, on this thread, straight to a box. While a job
  // runs it keeps its own file; the new path waits in the file path field (kIdFilePath) for the
  // next Print.
  const OpenFileResult result = system_.OpenJobFile(LocalPath(chosen));
  if (!result.Opened) return;
  if (result.Rejection) {
    ShowMessageText(QString::fromStdString(*result.Rejection));
    filePath_->clear();
  }
  const std::pair<QLineEdit*, const std::string*> texts[] = {
      {passText_, &result.Summary.PassText},
      {height_, &result.Summary.HeightText},
      {width_, &result.Summary.WidthText},
      {direction_, &result.Summary.DirectionText},
      {mode_, &result.Summary.ModeText}};
  for (const auto& [edit, text] : texts) {
    // Of the five, only the direction is a word ("unidirectional"); the others are numbers,
    // units and ink names, which read the same in every language and have no entry.
    edit->setText(TranslateText(QString::fromStdString(*text)));
    edit->setToolTip(edit->text());
    // The start of the text, not its end, where a field is too narrow for all of it.
    edit->setCursorPosition(0);
  }
  if (!result.Accepted()) return;
  StartFilePicture(chosen);
  // The running job keeps its own file; this one is what the next Print prints.
  if (busy) nextFile_->setText(TranslateText(kNextFileText).arg(FileName(chosen)));
}

void CHalvexDlg::OnPrint() {
  PrintRequest request;
  request.UvLedIntervalText = uvLedInterval_->text().toStdString();
  request.AddWhiteTimesText = addWhiteTimes_->text().toStdString();
  // Text typed into the list's edit field selects no item (-1); the core prints with item 0.
  request.FeatherTypeIndex = featherType_->findText(featherType_->currentText(), Qt::MatchExactly);
  // The path is whatever the file path field (kIdFilePath) holds: emptied when a file was refused,
  // kept when it would not open.
  const StartResult result = system_.StartPrint(request, LocalPath(filePath_->text()));
  AfterStart(result, true);
}

void CHalvexDlg::OnNozzleCheck() {
  AfterStart(system_.StartNozzleCheck(), false);
}

void CHalvexDlg::AfterStart(StartResult result, bool printJob) {
  // A refusal's message has been shown; a busy refusal scanned nothing.
  if (result != StartResult::Busy) ShowDeviceScan();
  if (result == StartResult::Started) {
    // The focus stays where it was: a button about to be disabled would hand it on to the next
    // field, so the page holds it meanwhile and the button gets it back at the end.
    focusBeforeJob_ = focusWidget();
    if (focusBeforeJob_ == printButton_ || focusBeforeJob_ == nozzleCheckButton_)
      content_->setFocus();
    // The worker's hand-back is queued behind this handler, so it always comes after this.
    printButton_->setEnabled(false);
    nozzleCheckButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    printRunning_ = printJob;
    checkRunning_ = !printJob;
    waitedSinceProgress_ = false;
    workerMessage_.clear();
    jobStatus_.clear();
    jobSignUs_ = system_.SystemClock().NowUs();
    resumesAtProgress_ = system_.ReadyResumes();
    printingName_ = printJob ? FileName(filePath_->text()) : QString();
    if (printJob) progress_->setTextVisible(true);
    UpdateProgressText();
    timeLeftTimer_->start();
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
  if (!system_.RefreshDevices()) {
    devicesChangedWhileBusy_ = true;
    return;
  }
  devicesChangedWhileBusy_ = false;
  ShowDeviceScan();
}

bool CHalvexDlg::JobWaits() {
  if (!workerMessage_.isEmpty()) return true;
  // The ready wait resumes the link: the printer did not get ready in time.
  if (system_.ReadyResumes() != resumesAtProgress_) return true;
  const int64_t sign = std::max(system_.LastAnswerChangeUs(), jobSignUs_);
  return system_.SystemClock().NowUs() - sign > kWaitingAfterUs;
}

void CHalvexDlg::UpdateProgressText() {
  if (!printRunning_ && !checkRunning_) return;
  const bool waits = JobWaits();
  if (waits) waitedSinceProgress_ = true;

  QString status;
  if (!workerMessage_.isEmpty())
    status = StatusLine(workerMessage_);
  else if (system_.PrinterStoppedAnswering())
    // The link's answer watch has stopped the job; its end steps run.
    status = TranslateText(kEndingSilentJobText);
  else if (waits)
    status = TranslateText(kWaitingForPrinterText);
  else if (printRunning_)
    status = TranslateText(kPrintingText).arg(printingName_);
  else
    status = TranslateText(kNozzleCheckRunningText);
  // Only a change of the job's state replaces the strip, so a word in between stays.
  if (status != jobStatus_) {
    jobStatus_ = status;
    SetStatus(status);
  }
  if (!printRunning_) return;

  QString left;
  if (waitedSinceProgress_) {
    left = TranslateText(kWaitingLeftText);
  } else if (progress_->value() >= progress_->maximum()) {
    left = TranslateText(kFinishingText);
  } else {
    left = TimeLeftText(system_.TimeLeftUs());
  }
  const int range = progress_->maximum() - progress_->minimum();
  const int percent =
      range <= 0
          ? 0
          : static_cast<int>(qint64{progress_->value() - progress_->minimum()} * 100 / range);
  // The bar's own placeholders start with '%'; a name never makes one.
  QString name = printingName_;
  name.replace(QLatin1Char('%'), QChar(0xFF05));
  progress_->setFormat(QStringLiteral("%1%  %2  %3").arg(percent).arg(name, left));
}

void CHalvexDlg::OnFullChannelMaskOff() {
  system_.SetFullChannelMask(0);
}
void CHalvexDlg::OnFullChannelMaskOn() {
  system_.SetFullChannelMask(1);
}

void CHalvexDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CHalvexDlg::OnJobHistory() {
  CHistoryDlg history(system_.HistoryPath(), this);
  history.exec();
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
  const int value =
      static_cast<int>(qBound(qint64{progress_->minimum()}, scaled, qint64{progress_->maximum()}));
  if (value != progress_->value()) {
    // The job moves again: whatever it waited for is over.
    waitedSinceProgress_ = false;
    resumesAtProgress_ = system_.ReadyResumes();
  }
  progress_->setValue(value);
  if (printRunning_) UpdateProgressText();
}

void CHalvexDlg::WorkerFinished() {
  printButton_->setEnabled(true);
  nozzleCheckButton_->setEnabled(true);
  stopButton_->setEnabled(false);
  timeLeftTimer_->stop();
  progress_->setTextVisible(false);
  // A nozzle check's full bar would read as a job still there.
  if (checkRunning_) progress_->setValue(progress_->minimum());
  const QString outcome = OutcomeText();
  SetStatus(outcome);
  const std::optional<HistoryRecord> record = system_.LastRecord();
  // A job that did not complete also calls for the operator who looked away.
  if (record && record->Result != HistoryResult::Completed && isVisible())
    QApplication::alert(this);
  printRunning_ = false;
  checkRunning_ = false;
  workerMessage_.clear();
  nextFile_->clear();
  if (focusBeforeJob_ && focusWidget() == content_) focusBeforeJob_->setFocus();
  focusBeforeJob_ = nullptr;
  if (devicesChangedWhileBusy_) OnDevicesChanged();
  if (quitting_) {
    quitting_ = false;
    QDialog::done(quitResult_);
  }
}

QString CHalvexDlg::OutcomeText() const {
  const std::optional<HistoryRecord> record = system_.LastRecord();
  if (!record) return {};
  const bool check = record->Kind == kHistoryNozzleCheckKind;
  const uint32_t done = record->BandsPrinted + record->BandsSkipped;
  // The job's band slots: its main bands and the tail bands, as the time left counts them.
  const JobPlan& job = system_.Plan();
  const auto feed = static_cast<uint32_t>(job.FeedRows);
  const uint32_t total = feed == 0 ? 0
                                   : job.RowCount / feed + (job.RowCount % feed != 0) +
                                         static_cast<uint32_t>(job.TailBandCount);
  const uint32_t at = total == 0 ? done + 1 : std::min(done + 1, total);
  switch (record->Result) {
    case HistoryResult::Completed:
      if (check) return TranslateText(kNozzleCheckPrintedText);
      // All three at once: a '%' in the file's name is never taken for a place of the others.
      return TranslateText(kPrintedText)
          .arg(FileName(QString::fromStdString(record->FilePath)),
               QString::number(record->BandsPrinted), Duration(record->PrinterTimeMs));
    case HistoryResult::Stopped:
      if (check) return TranslateText(kNozzleCheckStoppedText);
      if (total == 0) return TranslateText(kStoppedAtBandText).arg(at);
      return TranslateText(kStoppedAtBandOfText).arg(at).arg(total);
    case HistoryResult::EndedByPrinter:
      return TranslateText(kEndedByPrinterText).arg(at);
    case HistoryResult::Refused:
      return TranslateText(kNotPrintedText)
          .arg(StatusLine(QString::fromStdString(record->Message)));
    case HistoryResult::Interrupted:
      return TranslateText(kInterruptedText);
    case HistoryResult::Failed:
      // The link's answer watch ended the job just now: the strip says so in the operator's
      // language (the record and the message box carry the core's words, with the limit).
      if (system_.PrinterStoppedAnswering()) return TranslateText(kSilentJobEndedText);
      // The job's own message says why (the file came up short).
      return StatusLine(QString::fromStdString(record->Message));
  }
  return {};
}

void CHalvexDlg::SetStatus(const QString& text) {
  status_->setToolTip(text);
  status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideMiddle, status_->width()));
  status_->setProperty("fullText", text);
}

QString CHalvexDlg::StatusText() const {
  return status_->property("fullText").toString();
}

QString CHalvexDlg::PrinterStateText() const {
  const DeviceScan& scan = system_.Devices();
  if (scan.DeviceNames().empty()) return TranslateText(kNoPrinterText);
  const int selected = std::max(scan.SelectedIndex(), 0);
  // A printer's own name has no entry; the virtual printer's has.
  const QString name = TranslateText(QString::fromStdString(scan.DeviceNames()[size_t(selected)]));
  const std::string& speed = scan.SpeedText();
  if (speed.find("Super") != std::string::npos)
    return TranslateText(kPrinterSuperSpeedText).arg(name);
  if (speed.find("High") != std::string::npos)
    return TranslateText(kPrinterHighSpeedText).arg(name);
  return TranslateText(kPrinterFullSpeedText).arg(name);
}

void CHalvexDlg::ShowPrinterState() {
  const QString text = PrinterStateText();
  printerState_->setToolTip(text);
  printerState_->setText(
      printerState_->fontMetrics().elidedText(text, Qt::ElideRight, printerState_->width()));
}

void CHalvexDlg::ShowWorkerMessage(const std::string& text) {
  // The status strip carries the message while the job waits on it, and the time left pauses.
  workerMessage_ = QString::fromStdString(text);
  waitedSinceProgress_ = true;
  UpdateProgressText();
  seams_.Messages.InformWorker(this, TranslateText(QString::fromStdString(text)));
  workerMessage_.clear();
  // The time the job waited on the box is no silence of the printer.
  jobSignUs_ = system_.SystemClock().NowUs();
  UpdateProgressText();
}

void CHalvexDlg::StartFilePicture(const QString& path) {
  StopFilePicture();
  const uint64_t generation = ++pictureGeneration_;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  pictureCancel_ = cancel;
  pictureBuilding_ = true;
  pictureThread_ = std::thread([this, generation, cancel, file = LocalPath(path)] {
    const std::optional<FilePicture> built =
        BuildFilePicture(file, kFilePictureMax, kFilePictureMax, cancel.get());
    if (cancel->load()) return;
    QImage image;
    if (built) {
      image = QImage(built->Width, built->Height, QImage::Format_ARGB32);
      for (int y = 0; y < built->Height; ++y)
        std::copy_n(built->Pixels.data() + size_t(y) * size_t(built->Width), built->Width,
                    reinterpret_cast<uint32_t*>(image.scanLine(y)));
    }
    // Runs on the window's thread; the window joins this thread before it goes.
    QMetaObject::invokeMethod(
        this,
        [this, generation, image] {
          if (generation == pictureGeneration_) ShowFilePicture(image);
        },
        Qt::QueuedConnection);
  });
}

void CHalvexDlg::StopFilePicture() {
  if (pictureCancel_) pictureCancel_->store(true);
  if (pictureThread_.joinable()) pictureThread_.join();
  pictureCancel_.reset();
  pictureBuilding_ = false;
}

void CHalvexDlg::ShowFilePicture(QImage picture) {
  if (pictureThread_.joinable()) pictureThread_.join();
  pictureBuilding_ = false;
  filePicture_ = std::move(picture);
  pictureView_->setToolTip(filePicture_.isNull() ? QString() : TranslateText(kLargerPictureText));
  pictureView_->setCursor(filePicture_.isNull() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  pictureView_->update();
}

bool CHalvexDlg::WaitForFilePicture(int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (pictureBuilding_) {
    if (timer.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void CHalvexDlg::OpenFilePictureView() {
  if (filePicture_.isNull()) return;
  auto* view = new QDialog(this);
  view->setObjectName(QStringLiteral("picture-view"));
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->setWindowTitle(FileName(filePath_->text()));
  auto* layout = new QVBoxLayout(view);
  auto* label = new QLabel(view);
  QSize size = filePicture_.size();
  if (QScreen* screen = this->screen()) {
    const QSize room = screen->availableGeometry().size() * 8 / 10;
    if (size.width() > room.width() || size.height() > room.height())
      size.scale(room, Qt::KeepAspectRatio);
  }
  label->setPixmap(
      QPixmap::fromImage(filePicture_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  QPalette dark = label->palette();
  dark.setColor(QPalette::Window, QColor::fromRgb(kPictureGround));
  label->setAutoFillBackground(true);
  label->setPalette(dark);
  layout->addWidget(label);
  view->show();
}

void CHalvexDlg::keyPressEvent(QKeyEvent* event) {
  // Esc in a drop-down or a field closes nothing: the operator meant the list, not the window.
  if (event->key() == Qt::Key_Escape) {
    QWidget* focus = focusWidget();
    const bool inBox =
        focus != nullptr &&
        (qobject_cast<QComboBox*>(focus) != nullptr || qobject_cast<QLineEdit*>(focus) != nullptr ||
         qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr);
    if (inBox) {
      event->accept();
      return;
    }
  }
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
  // The close box and Esc end here. Closing in the middle of a band would leave the printer
  // without its end of job, so a running job is stopped first (after asking), and the window
  // quits once its end steps are done.
  if (quitting_) return;
  if (!system_.IsIdle()) {
    if (!seams_.Messages.AskStopAndQuit(this, TranslateText(kStopAndQuitQuestion))) return;
    // The job may have ended while the question was open.
    if (!system_.IsIdle()) {
      QuitAfterStop(result);
      return;
    }
  }
  QDialog::done(result);
}

void CHalvexDlg::QuitAfterStop(int result) {
  quitting_ = true;
  quitResult_ = result;
  OnStop();
  SetStatus(TranslateText(kStoppingToQuitText));
  // A worker held in a transfer or a status read may never come back: after the bound the
  // program ends around it, and the job is recorded as interrupted.
  QTimer::singleShot(seams_.QuitBoundMs, this, [this] {
    if (!quitting_) return;
    quitting_ = false;
    system_.RecordInterruptedJob();
    if (seams_.EndWithRunningWorker) seams_.EndWithRunningWorker();
    QDialog::done(quitResult_);
  });
}

void CHalvexDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitToScreen();
  if (windowHandle() != nullptr)
    connect(windowHandle(), &QWindow::screenChanged, this, &CHalvexDlg::FitToScreen,
            Qt::UniqueConnection);
  // The frame's size is known once the window manager has framed the window.
  QTimer::singleShot(100, this, &CHalvexDlg::FitToScreen);
}

void CHalvexDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A fixed dialog is never shown full screen or maximised: it would sit in a corner of an
  // empty screen.
  if (event->type() == QEvent::WindowStateChange &&
      (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) != 0)
    QTimer::singleShot(0, this, [this] {
      setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
    });
}

void CHalvexDlg::FitToScreen() {
  QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                   frame.right() - inner.right(), frame.bottom() - inner.bottom());
  // Before the window manager has framed the window, room for a title bar is kept anyway.
  if (margins.top() <= 0 && QGuiApplication::platformName() != QStringLiteral("offscreen"))
    margins.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8);

  const QSize page = content_->size();
  const int maxWidth = available.width() - margins.left() - margins.right();
  const int maxHeight = available.height() - margins.top() - margins.bottom();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  bool vertical = page.height() > maxHeight;
  const bool horizontal = page.width() + (vertical ? bar : 0) > maxWidth;
  if (horizontal && !vertical) vertical = page.height() + bar > maxHeight;
  const QSize size(std::min(page.width() + (vertical ? bar : 0), maxWidth),
                   std::min(page.height() + (horizontal ? bar : 0), maxHeight));
  scroll_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
  setFixedSize(size);

  // The frame inside the available area; centred the first time.
  const QSize outer =
      size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  QPoint topLeft = placed_ ? frameGeometry().topLeft()
                           : available.center() - QPoint(outer.width() / 2, outer.height() / 2);
  topLeft.setX(std::clamp(topLeft.x(), available.left(),
                          std::max(available.left(), available.right() + 1 - outer.width())));
  topLeft.setY(std::clamp(topLeft.y(), available.top(),
                          std::max(available.top(), available.bottom() + 1 - outer.height())));
  placed_ = true;
  move(topLeft);
}

void CHalvexDlg::ShowDeviceScan() {
  const DeviceScan& scan = system_.Devices();
  deviceList_->clear();
  // The core gives the names in the list's sorted order.
  for (const std::string& name : scan.DeviceNames())
    deviceList_->addItem(TranslateText(QString::fromStdString(name)));
  deviceList_->setCurrentIndex(scan.SelectedIndex());
  speedText_->setText(QString::fromStdString(scan.SpeedText()));
  ShowPrinterState();
}

}  // namespace halvex
