/*
 * A settings dialog that loads the saved alert addresses into a fixed 20-row table and writes them
 * back through WriteChannelSettings only after Apprise has accepted each one. Send and Save
 * collect the filled rows, mark each row's fault in its result cell, and then start a Run. A Run
 * records which table row each submitted address came from and locks the controls. The background
 * answers come back indexed by that list through Answer, which hops to the GUI thread and drops an
 * answer once run_token_ is gone. An index past the last row marks the end of a run.
 */
#include "notify/ui/channel_settings_window.h"

#include <QByteArray>
#include <QHeaderView>
#include <QStringList>
#include <QTabWidget>
#include <optional>
#include <string>
#include <utility>

#include "notify/channel_alert.h"
#include "notify/channel_checks.h"
#include "platform/ascii.h"
#include "platform/process.h"
#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/gui_thread_calls.h"
#include "platform/qt/qt_text.h"
#include "platform/url.h"

namespace vellora {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 470;
const QColor kWarning{0xC0, 0x39, 0x2B};

// The real address lives in the edit role (and Qt::UserRole); the display role only ever holds
// it masked, so a cell that is drawn, copied or read back shows no password or token. Qt's own
// editor starts from the edit role: while the user edits the cell, the editor holds the real text.
class AddressItem final : public QTableWidgetItem {
 public:
  // Editable from the start; the masked text is only computed once setData stores an address, so
  // an empty cell shows nothing.
  AddressItem() : QTableWidgetItem(QTableWidgetItem::UserType) {
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  }

  QTableWidgetItem* clone() const override {
    auto* copy = new AddressItem;
    // Copying only the real address is enough: setData rebuilds masked_ from it.
    copy->setData(Qt::UserRole, data(Qt::UserRole));
    return copy;
  }

  QVariant data(int role) const override {
    if (role == Qt::DisplayRole) return masked_;
    // Editing reads and writes the same stored value as Qt::UserRole, so the editor and every
    // reader of the address see one string.
    if (role == Qt::EditRole) role = Qt::UserRole;
    return QTableWidgetItem::data(role);
  }

  void setData(int role, const QVariant& value) override {
    // setText on this item goes through DisplayRole and lands here too, so no path stores an
    // unmasked display string.
    if (role == Qt::DisplayRole || role == Qt::EditRole) role = Qt::UserRole;
    if (role == Qt::UserRole) masked_ = Masked(value.toString());
    QTableWidgetItem::setData(role, value);
  }

 private:
  static QString Masked(const QString& address) {
    const QByteArray utf8 = address.toUtf8();
    const std::string masked =
        MaskedAddress(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return QString::fromUtf8(masked.data(), static_cast<qsizetype>(masked.size()));
  }

  QString masked_;
};

QTableWidgetItem* ReadOnlyItem() {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// The columns' titles and widths, and a row an address, each with its result and last delivery.
void SetUpAddressTable(QTableWidget* table) {
  table->setHorizontalHeaderLabels(
      {QStringLiteral("地址"), QStringLiteral("测试结果"), QStringLiteral("最近投递")});
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setWordWrap(false);
  table->horizontalHeader()->setSectionResizeMode(ChannelSettingsWindow::kAddressColumn,
                                                  QHeaderView::Stretch);
  table->setColumnWidth(ChannelSettingsWindow::kResultColumn, 190);
  table->setColumnWidth(ChannelSettingsWindow::kDeliveryColumn, 150);
  // Every row gets its three items here, so item(row, column) is never null for rows 0 to 19
  // anywhere else in the window.
  for (int row = 0; row < kMaxChannelAddresses; ++row) {
    table->setItem(row, ChannelSettingsWindow::kAddressColumn, new AddressItem);
    table->setItem(row, ChannelSettingsWindow::kResultColumn, ReadOnlyItem());
    table->setItem(row, ChannelSettingsWindow::kDeliveryColumn, ReadOnlyItem());
  }
}

// "09:05 已发送", or "09:05 失败:" and why.
Text DeliveryText(const AddressDelivery& delivery) {
  const Text at = TwoDigits(delivery.at.hour) + Text::FromGbk(":") + TwoDigits(delivery.at.minute) +
                  Text::FromGbk(" ");
  if (delivery.sent) return at + "已发送"_gbk;
  // A failed delivery that will be retried gets ",稍后重试" added after its reason.
  return at + "失败:"_gbk + delivery.reason + (delivery.will_retry ? ",稍后重试"_gbk : Text());
}

// When the test alert was sent, as its body says it: 2013-01-11 09:05:03.
Text ClockText(const LocalDateTime& t) {
  const Text dash = Text::FromGbk("-");
  const Text colon = Text::FromGbk(":");
  return IntegerText(t.year) + dash + TwoDigits(t.month) + dash + TwoDigits(t.day) +
         Text::FromGbk(" ") + TwoDigits(t.hour) + colon + TwoDigits(t.minute) + colon +
         TwoDigits(t.second);
}

std::string ToUtf8(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

Text RowStatus(int row, const Text& why) {
  // Rows are counted from 1 for the user: row index 2 gives "第 3 行:" followed by the reason.
  return "第 "_gbk + Text::FromGbk(std::to_string(row + 1)) + " 行:"_gbk + why;
}

}  // namespace

ChannelSettingsWindow::ChannelSettingsWindow(const ChannelSettingsContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  // Called first, ahead of any run that posts its answers with PostToGuiThread.
  PrepareGuiThreadCalls();
  QWidget* body = MakeToolWindow(this, QStringLiteral("提醒设置"), QSize(kWidth, kHeight));
  const QFont font = UiFont(QStringLiteral("宋体"), 12);
  constexpr int kPageWidth = kWidth - 16;
  constexpr Qt::Alignment kTop = Qt::AlignLeft | Qt::AlignTop;

  // Two pages: the alert channels, and how the site is searched. The 搜索 page joins the tabs
  // before the 提醒 page's controls are made, so that it comes before them in the tab order.
  QTabWidget* pages = nullptr;
  QWidget* channels_page = nullptr;
  MakeControls(body, font,
               {controls::Tabs(u"页面_提醒设置", {6, 4, kWidth - 12, 358})
                    .Into(pages)
                    .Holding({controls::Page(u"页面_提醒", u"提醒").Into(channels_page)})});
  // Without a make_search_page the window has only the 提醒 page, and search_page_ stays null; every
  // later use checks for that.
  if (context_.make_search_page) {
    search_page_ = context_.make_search_page();
    pages->addTab(search_page_, QStringLiteral("搜索"));
  }
  MakeControls(
      channels_page, font,
      {controls::Widget<QTableWidget>(
           u"表格_提醒地址", {4, 4, kPageWidth - 8, 238},
           [](QWidget* parent) { return new QTableWidget(kMaxChannelAddresses, 3, parent); })
           .Font(font)
           .Into(table_),
       controls::CheckBox(u"选择框_每次提醒都发送", {4, 248, 300, 22}, u"每次提醒都发送")
           .Into(every_alert_),
       controls::Label(u"透明标签_Apprise", {4, 274, kPageWidth - 8, 40})
           .Color(kWarning)
           .Align(kTop)
           .Wrap()
           .Into(apprise_)});
  MakeControls(
      body, font,
      {controls::Label(u"透明标签_提醒设置状态", {10, 366, kWidth - 20, 36})
           .Align(kTop)
           .Wrap()
           .Into(status_),
       controls::TextButton(u"按钮_发送测试", {kWidth - 270, 406, 80, 26}, u"发送测试")
           .Into(send_tests_),
       controls::TextButton(u"按钮_保存", {kWidth - 180, 406, 80, 26}, u"保存").Into(save_),
       controls::TextButton(u"按钮_取消", {kWidth - 90, 406, 80, 26}, u"取消").Into(cancel_)});
  SetUpAddressTable(table_);
  connect(send_tests_, &QPushButton::clicked, this, &ChannelSettingsWindow::SendTests);
  connect(save_, &QPushButton::clicked, this, &ChannelSettingsWindow::Save);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  const StoredChannelSettings stored = ReadChannelSettings(context_.run_dir);
  // Stored addresses fill rows from the top with no gaps, even when ReadChannelSettings skipped a
  // key: with url3 skipped, url4 lands in the third row. There are at most 20, matching the table.
  for (std::size_t i = 0; i < stored.settings.addresses.size(); ++i) {
    table_->item(static_cast<int>(i), kAddressColumn)
        ->setData(Qt::EditRole, ToQString(stored.settings.addresses[i]));
  }
  every_alert_->setChecked(stored.settings.every_alert);
  // Saving keeps only what the table shows: the user should know what is left out.
  if (!stored.skipped_keys.empty()) SetStatus(SkippedAddressesStatus(stored.skipped_keys));
  // Fills the Apprise warning label at once; its result is not needed here.
  AppriseFound();
  RefreshDeliveries();

  // A result or a delivery belongs to the address it was found for.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // The result and delivery cells are also written through items, which raises this signal;
    // without the column check those writes would clear themselves.
    if (item->column() != kAddressColumn) return;
    SetRowResult(item->row(), Text());
    ShowDelivery(item->row(), context_.deliveries.LastDeliveries());
  });
}

ChannelSettingsWindow::~ChannelSettingsWindow() {
  // Covers a window destroyed without passing through done().
  if (run_canceller_) run_canceller_->Cancel();
}

void ChannelSettingsWindow::RefreshDeliveries() {
  const std::map<std::string, AddressDelivery> last = context_.deliveries.LastDeliveries();
  for (int row = 0; row < kMaxChannelAddresses; ++row) ShowDelivery(row, last);
}

void ChannelSettingsWindow::done(int result) {
  // Resetting the token first makes every answer already posted to the GUI thread find it expired
  // and do nothing.
  run_token_.reset();
  // A closed window wants no answers: its Apprise runs end now, not at their time limits.
  if (run_canceller_) run_canceller_->Cancel();
  QDialog::done(result);
}

void ChannelSettingsWindow::SendTests() {
  // Only one run at a time; the buttons are disabled during a run as well.
  if (run_token_) return;
  CommitEdit();
  const FilledRows filled = CollectRows();
  const bool found = AppriseFound();
  Run run;
  std::vector<Text> addresses;
  // Example: rows 0 and 2 filled, row 2 faulty, Apprise found. Row 2 shows its fault, and run.rows
  // is {0} with one address, so answer index 0 maps back to row 0.
  for (std::size_t i = 0; i < filled.rows.size(); ++i) {
    const int row = filled.rows[i];
    if (const std::optional<Text>& fault = filled.faults[i]) {
      SetRowResult(row, *fault);
    } else if (!found) {
      SetRowResult(row, "未找到 Apprise"_gbk);
    } else {
      SetRowResult(row, "正在发送..."_gbk);
      run.rows.push_back(row);
      addresses.push_back(filled.addresses[i]);
    }
  }
  // Apprise missing with filled rows gets its own status. Empty rows, or rows that all have
  // faults, get "没有可发送测试的地址".
  if (run.rows.empty()) {
    SetStatus(!found && !filled.rows.empty() ? "未找到 Apprise,未发送测试"_gbk
                                             : "没有可发送测试的地址"_gbk);
    return;
  }
  // Must come before Answer() is called below: Answer captures run_token_ and the call passes
  // run_canceller_, and both are created by StartRun.
  StartRun(std::move(run));
  SetStatus("正在发送测试..."_gbk);
  SendTestAlertsInBackground(context_.threads, context_.apprise_program, std::move(addresses),
                             TestChannelAlert(ClockText(context_.clock.Now())),
                             Answer(&ChannelSettingsWindow::TakeTestAnswer), run_canceller_);
}

void ChannelSettingsWindow::TakeTestAnswer(std::size_t index, const AppriseOutcome& outcome) {
  // The answer past the last address closes the run; resetting the token in EndRun drops anything
  // later.
  if (index >= run_.rows.size()) {
    EndRun();
    SetStatus("发送测试已完成"_gbk);
    return;
  }
  SetRowResult(run_.rows[index], outcome.sent ? "已发送"_gbk : "失败:"_gbk + outcome.reason);
}

void ChannelSettingsWindow::Save() {
  if (run_token_) return;
  CommitEdit();
  // Old test results are cleared so the result column shows only what this save finds.
  for (int row = 0; row < kMaxChannelAddresses; ++row) SetRowResult(row, Text());
  const FilledRows filled = CollectRows();
  std::optional<Text> refusal;
  for (std::size_t i = 0; i < filled.rows.size(); ++i) {
    if (const std::optional<Text>& fault = filled.faults[i]) {
      SetRowResult(filled.rows[i], *fault);
      // Every faulty row is marked, but the status names only the first in table order.
      if (!refusal) refusal = RowStatus(filled.rows[i], *fault);
    }
  }
  if (refusal) {
    SetStatus(*refusal);
    return;
  }
  if (search_page_ != nullptr) {
    // The search page is asked to accept its input only after every address has passed the local
    // checks.
    if (const std::optional<Text> why = search_page_->Take()) {
      SetStatus(*why);
      return;
    }
  }
  ChannelSettings settings{filled.addresses, every_alert_->isChecked()};
  // Without Apprise nothing can read the addresses now; they are kept for when it is installed.
  if (filled.addresses.empty() || !AppriseFound()) {
    Store(settings);
    return;
  }
  StartRun({filled.rows, std::move(settings)});
  // Cleared for this check; TakeCheckAnswer keeps the first refusal in it.
  refusal_ = Text();
  SetStatus("正在检查地址..."_gbk);
  CheckAddressesInBackground(context_.threads, context_.apprise_program, filled.addresses,
                             Answer(&ChannelSettingsWindow::TakeCheckAnswer), run_canceller_);
}

void ChannelSettingsWindow::TakeCheckAnswer(std::size_t index, const AppriseOutcome& outcome) {
  if (index < run_.rows.size()) {
    // An accepted address leaves its result cell empty, as Save cleared it.
    if (outcome.sent) return;
    SetRowResult(run_.rows[index], outcome.reason);
    if (refusal_.Empty()) refusal_ = RowStatus(run_.rows[index], outcome.reason);
    return;
  }
  EndRun();
  if (!refusal_.Empty()) {
    SetStatus(refusal_);
    return;
  }
  // Stores the settings captured at StartRun, not the table's current contents.
  Store(run_.settings);
}

void ChannelSettingsWindow::Store(const ChannelSettings& settings) {
  // A nonzero error_code or a failed search page store keeps the window open with the status. The
  // addresses are written before the search page is.
  if (WriteChannelSettings(context_.run_dir, settings) ||
      (search_page_ != nullptr && !search_page_->Store())) {
    SetStatus("无法保存设置"_gbk);
    return;
  }
  context_.deliveries.SetChannels(settings);
  // Copied out of context_ before accept(), which closes a window that deletes itself, so the call
  // does not read the window's members after closing.
  const std::function<void(const Text&)> on_saved = context_.on_saved_status;
  accept();
  if (on_saved) on_saved("状态:提醒设置已保存"_gbk);
}

std::function<void(std::size_t, const AppriseOutcome&)> ChannelSettingsWindow::Answer(
    void (ChannelSettingsWindow::*take)(std::size_t, const AppriseOutcome&)) {
  // A weak copy: the answers never keep the run alive, and the check below sees whether done() or
  // EndRun has reset it.
  const std::weak_ptr<const int> run = run_token_;
  // The checking thread only carries the answer over; the window is touched on the GUI thread
  // alone, and only while the run's token lives (it goes with the window, or when it closes).
  return [this, run, take](std::size_t index, const AppriseOutcome& outcome) {
    PostToGuiThread([this, run, take, index, outcome] {
      if (run.expired()) return;
      (this->*take)(index, outcome);
    });
  };
}

// The run's rows and settings replace the previous run's; new token and canceller objects mean a
// former run's answers cannot pass the token check.
void ChannelSettingsWindow::StartRun(Run run) {
  run_ = std::move(run);
  run_token_ = std::make_shared<const int>(0);
  run_canceller_ = std::make_shared<ProcessCanceller>();
  // The answers name rows: the rows stay as they are until the last answer.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  every_alert_->setEnabled(false);
  if (search_page_ != nullptr) search_page_->setEnabled(false);
  send_tests_->setEnabled(false);
  save_->setEnabled(false);
}

void ChannelSettingsWindow::EndRun() {
  run_token_.reset();
  // Restores the triggers a table starts with; StartRun's NoEditTriggers is the only other state.
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  every_alert_->setEnabled(true);
  if (search_page_ != nullptr) search_page_->setEnabled(true);
  send_tests_->setEnabled(true);
  save_->setEnabled(true);
}

void ChannelSettingsWindow::CommitEdit() {
  // A view commits the open editor of the cell it leaves.
  const QModelIndex current = table_->currentIndex();
  table_->setCurrentIndex(QModelIndex());
  table_->setCurrentIndex(current);
}

ChannelSettingsWindow::FilledRows ChannelSettingsWindow::CollectRows() const {
  FilledRows filled;
  for (int row = 0; row < kMaxChannelAddresses; ++row) {
    // Reads the edit role, the real address, never the masked display text; leading and trailing
    // blanks are dropped.
    const QString address =
        table_->item(row, kAddressColumn)->data(Qt::EditRole).toString().trimmed();
    if (address.isEmpty()) continue;
    // Never a '?' in place of a character GBK cannot hold: that would be another address.
    TypedAddress typed = AddressFromUtf8(ToUtf8(address));
    // An encoding fault takes precedence; otherwise the encoded form, the one that would be
    // stored, goes through the same AddressFault that WriteChannelSettings applies.
    if (!typed.fault) typed.fault = AddressFault(typed.address);
    // The three vectors are pushed together, so index i of each describes the same row, faulty
    // rows included.
    filled.rows.push_back(row);
    filled.addresses.push_back(std::move(typed.address));
    filled.faults.push_back(std::move(typed.fault));
  }
  return filled;
}

bool ChannelSettingsWindow::AppriseFound() {
  // Looked up on every call, so Apprise installed while the window is open is found at the next
  // test or save.
  const bool found = FindProgram(context_.apprise_program).has_value();
  apprise_->setText(found ? QString() : ToQString(AppriseMissingText()));
  return found;
}

void ChannelSettingsWindow::SetRowResult(int row, const Text& text) {
  QTableWidgetItem* item = table_->item(row, kResultColumn);
  item->setText(ToQString(text));
  item->setToolTip(ToQString(text));
}

void ChannelSettingsWindow::ShowDelivery(int row,
                                         const std::map<std::string, AddressDelivery>& last) {
  const QString address =
      table_->item(row, kAddressColumn)->data(Qt::EditRole).toString().trimmed();
  Text text;
  if (!address.isEmpty()) {
    // Looked up under the address as it would be stored, the same form Store hands to SetChannels,
    // so a typed emoji matches its percent-encoded key.
    const auto found = last.find(AddressFromUtf8(ToUtf8(address)).address.Bytes());
    if (found != last.end()) text = DeliveryText(found->second);
  }
  QTableWidgetItem* item = table_->item(row, kDeliveryColumn);
  item->setText(ToQString(text));
  item->setToolTip(ToQString(text));
}

void ChannelSettingsWindow::SetStatus(const Text& text) { status_->setText(ToQString(text)); }

ChannelSettingsWindow* OpenChannelSettingsWindow(QPointer<ChannelSettingsWindow>& window,
                                                 const ChannelSettingsContext& context) {
  // The QPointer becomes null once a closed window deletes itself, so the next open builds a fresh
  // window that rereads settings.dat.
  if (!window) window = new ChannelSettingsWindow(context);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace vellora
