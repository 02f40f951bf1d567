/*
 * Shows either a form for creating an account or signing in, or the signed-in account, with one
 * error line above both. Typing goes straight into model_, buttons call it, and refresh() paints
 * its answers back into the widgets. refresh() runs at construction, on model_.onChange and when
 * the service announces a change, where reconcile() comes first. The delete question is opened by
 * refresh() too, once the model says it is confirming, and the dialog's answer returns to the
 * model.
 */
#include "ui/widgets/account_screen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/button_look.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Model = AccountScreenModel;

QPushButton* button(const char* title, const char* name, const char* accessibleName) {
  auto* button = new QPushButton(title);
  button->setObjectName(name);
  button->setAccessibleName(accessibleName);
  // No button here answers Return or has a shortcut of its own.
  button->setAutoDefault(false);
  return button;
}

QLineEdit* field(const char* placeholder, const char* name) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setPlaceholderText(placeholder);
  // The placeholder disappears from view once text is typed; the accessible name keeps telling a
  // screen reader which field this is.
  field->setAccessibleName(placeholder);
  return field;
}

// The red line of a refused attempt: a screen reader is told it as a
// notification when it shows, as a person sees it appear.
class ErrorLine : public TintLabel {
 public:
  // The factory is global to the process, so a static initializer installs it once, with the first
  // error line. Qt asks it about other objects as well, and null leaves those to the other
  // factories. The cast identifies the line because the class has no Q_OBJECT and so no class name
  // of its own to compare.
  ErrorLine() : TintLabel("", Font::secondaryDetail, SystemColor::red) {
    static const bool installed = [] {
      QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
        if (auto* line = dynamic_cast<ErrorLine*>(object)) return new QAccessibleWidget(line, QAccessible::Notification);
        return nullptr;
      });
      return true;
    }();
    (void)installed;
  }
};

// Sets the field's text only when it differs, so typing keeps its cursor.
void showText(QLineEdit* field, const std::string& text) {
  const QString wanted = qstr(text);
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace

AccountScreen::AccountScreen(kit::AgentService& service, QWidget* parent)
    : QWidget(parent), service_(service), model_(service) {
  setObjectName("accountScreen");
  model_.onChange = [this] { refresh(); };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(28);
  auto* title = new TintLabel(Model::kTitle, Font::screenHero, SystemColor::primary);
  title->setObjectName("title");
  column->addWidget(title);
  error_ = new ErrorLine;
  error_->setObjectName("error");
  error_->setWordWrap(true);
  column->addWidget(error_);

  form_ = new QWidget;
  form_->setObjectName("signedOut");
  form_->setMaximumWidth(420);
  auto* formColumn = new QVBoxLayout(form_);
  formColumn->setContentsMargins(0, 0, 0, 0);
  formColumn->setSpacing(12);
  auto* intro = new TintLabel(Model::kIntro, Font::secondaryDetail, SystemColor::secondary);
  intro->setWordWrap(true);
  // The form is narrower than the sheet: room for the wrapped lines at its width.
  intro->setMinimumHeight(intro->heightForWidth(420));
  formColumn->addWidget(intro);
  name_ = field(Model::kNamePlaceholder, "name");
  email_ = field(Model::kEmailPlaceholder, "email");
  password_ = field(Model::kPasswordPlaceholder, "password");
  password_->setEchoMode(QLineEdit::Password);
  for (auto* each : {name_, email_, password_}) formColumn->addWidget(each);
  // textEdited reports the user's typing but not setText(), so refresh() can write the model's
  // text into the fields without the change coming back here.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.name = text.toStdString(); });
  connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.email = text.toStdString(); });
  connect(password_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setPassword(text.toStdString()); });
  auto* buttons = new QHBoxLayout;
  auto* create = button("Create account", "createAccount", "Create account");
  create->setDefault(true);  // the prominent form
  connect(create, &QPushButton::clicked, this, [this] { model_.createAccount(); });
  buttons->addWidget(create);
  auto* signIn = button("Sign in", "signIn", "Sign in");
  connect(signIn, &QPushButton::clicked, this, [this] { model_.signIn(); });
  buttons->addWidget(signIn);
  buttons->addStretch(1);
  formColumn->addLayout(buttons);
  column->addWidget(form_);  // at most 420 wide, at the leading edge

  signedIn_ = new QWidget;
  signedIn_->setObjectName("signedIn");
  auto* accountColumn = new QVBoxLayout(signedIn_);
  accountColumn->setContentsMargins(0, 0, 0, 0);
  accountColumn->setSpacing(12);
  accountName_ = new TintLabel("", Font::rowTitle, SystemColor::primary);
  accountName_->setObjectName("displayName");
  accountColumn->addWidget(accountName_);
  accountEmail_ = new TintLabel("", Font::secondaryDetail, SystemColor::secondary);
  accountEmail_->setObjectName("accountEmail");
  accountColumn->addWidget(accountEmail_);
  auto* accountButtons = new QHBoxLayout;
  auto* signOut = button("Sign out", "signOut", "Sign out");
  connect(signOut, &QPushButton::clicked, this, [this] { model_.signOut(); });
  accountButtons->addWidget(signOut);
  auto* remove = button("Delete account\u2026", "deleteAccount", "Delete account\u2026");
  QPalette red = remove->palette();
  // The destructive role, readable on the button.
  red.setColor(QPalette::ButtonText, toQColor(buttonLook(ButtonStyle::destructive, DeckTheme(colorScheme(*this))).ink));
  remove->setPalette(red);
  connect(remove, &QPushButton::clicked, this, [this] { model_.askToDelete(); });
  accountButtons->addWidget(remove);
  accountButtons->addStretch(1);
  accountColumn->addLayout(accountButtons);
  column->addWidget(signedIn_, 0, Qt::AlignLeading);

  // Comes after the widgets are built, as refresh() uses them without a null check. reconcile()
  // runs first so that the paint shows the model as it stands afterwards.
  subscription_ = service_.subscribe([this] {
    model_.reconcile();
    refresh();
  });
  refresh();
}

AccountScreen::~AccountScreen() {
  service_.unsubscribe(subscription_);
  // Both callbacks capture this. The model is a member and outlives this body, so it is cut off
  // here from a widget that is being torn down.
  model_.onChange = nullptr;
}

void AccountScreen::refresh() {
  const auto error = model_.errorLine();
  // No error gives an empty line, which also clears the fields' descriptions further down.
  const QString line = qstr(error.value_or(""));
  if (error_->text() != line) {
    // Shown anew, so a new refusal is told even while one already stands.
    error_->hide();
    error_->setText(line);
    error_->setAccessibleName(line);
  }
  error_->setVisible(error.has_value());
  // Each field is described by the refusal while it stands: it may be about
  // any of them, and a screen reader reads it with the field it is in.
  for (auto* each : {name_, email_, password_}) each->setAccessibleDescription(line);
  const auto account = model_.account();
  // Exactly one of the two panels is set visible, decided by whether there is an account.
  form_->setVisible(!account);
  signedIn_->setVisible(account.has_value());
  if (account) {
    accountName_->setText(qstr(account->displayName));
    accountEmail_->setText(qstr(account->email));
  }
  // Brings in what the model changed itself; for text the user just typed, the two already agree
  // and the field is left alone.
  showText(name_, model_.name);
  showText(email_, model_.email);
  showText(password_, model_.password());
  // refresh() may run again while the model is still confirming; the pointer keeps it to one
  // dialog.
  if (model_.confirmingDelete() && confirmation_ == nullptr) showDeleteConfirmation();
}

void AccountScreen::showDeleteConfirmation() {
  auto* dialog = new QMessageBox(this);
  confirmation_ = dialog;
  dialog->setObjectName("deleteConfirmation");
  // The dialog deletes itself after closing, so confirmation_ must not keep pointing to it; the
  // finished handler clears it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setIcon(QMessageBox::Warning);
  dialog->setText(Model::kDeleteTitle);
  dialog->setInformativeText(Model::kDeleteMessage);
  auto* remove = dialog->addButton("Delete account", QMessageBox::DestructiveRole);
  dialog->addButton("Cancel", QMessageBox::RejectRole);
  // finished arrives for Escape as well as for a button. Unless remove was the button clicked, the
  // answer counts as a refusal, so the model hears one or the other.
  connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
    confirmation_ = nullptr;
    if (dialog->clickedButton() == remove)
      model_.confirmDelete();
    else
      model_.cancelDelete();
  });
  // open() returns at once; the answer comes later through finished.
  dialog->open();
}

}  // namespace nurlo::ui
