/*
 * Loads the sheet's interface file, ties its controls to the content's keys and its signals to the
 * owner's actions. A changed control writes an edit into the content; a save or revert there calls
 * back, and the controls are set again from the content, with a flag keeping that from counting as
 * edits. Before a button's action runs, typed text is first committed to the content, and a
 * refused or pinned number holds back OK once. The loader makes the window first, then the
 * bindings, then the signals, and fills the owner's outlets last. The window calls the object
 * controller through a plain pointer, so the controller must live as long as the window can act.
 */
#include "module/ConfigurationSheetGtk.h"

#include <gdk/gdkkeysyms.h>

#include <cstdlib>

#include "module/UserDefaultsController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

namespace {
constexpr char kBindingPrefix[] = "setting.";
constexpr char kWindowId[] = "configurationWindow";
constexpr char kVersionFieldId[] = "versionField";
constexpr char kErrorLabelId[] = "errorLabel";
constexpr char kPageProblemLabelId[] = "pageProblemLabel";
// The loader looks for these two names among the owner's actions and the file's handlers: the
// first also serves Escape and closing the window, the second is the action that can be held back.
constexpr char kCancelAction[] = "configurationCancel";
constexpr char kOKAction[] = "configurationOK";
constexpr char kNotePrefix[] = "note.";

// A whole decimal number, an optional sign and digits only, the whole text but for spaces around
// it; one too large for long long is pinned to its ends.
bool ParseWholeNumber(const std::string& text, long long* value) {
  // For " +12 " begin is 1 and the last non-blank is at 3, so number is "+12" and the digit check
  // starts at index 1.
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  const std::string number = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  size_t digits = number[0] == '-' || number[0] == '+' ? 1 : 0;
  // A sign with nothing after it is not a number.
  if (digits == number.size()) return false;
  // A blank between digits, a point or a letter fails here, so "1 2", "12.5" and "0x20" are
  // refused whole rather than read up to the first bad character.
  for (size_t k = digits; k < number.size(); ++k) {
    if (number[k] < '0' || number[k] > '9') return false;
  }
  *value = std::strtoll(number.c_str(), nullptr, 10);
  return true;
}

// Gives an empty id for an object that has none, so the caller's prefix test simply passes over
// it.
std::string BuilderId(GObject* object) {
  if (!GTK_IS_BUILDABLE(object)) return "";
  const char* id = gtk_buildable_get_name(GTK_BUILDABLE(object));
  return id != nullptr ? id : "";
}
}  // namespace

// ---- The object controller ----

struct VeinGlowGtkObjectController::Binding {
  enum class Kind { SpinButton, ComboBox, CheckButton };
  // The signal handlers are static and receive only the binding, so this is their way back to the
  // controller, which owns the binding and so outlives it.
  VeinGlowGtkObjectController* controller;
  GtkWidget* widget;
  Kind kind;
  std::string key;
  gulong handler = 0;
  GtkLabel* note = nullptr;     // beside a spin button: what became of a typed value
  bool noticePending = false;   // a value was refused or pinned since commitEditing last looked
};

VeinGlowGtkObjectController::VeinGlowGtkObjectController(GtkBuilder* builder) {
  // The list is the caller's to free but its objects are not, hence the plain g_slist_free at the
  // end and a separate reference on each bound widget.
  GSList* objects = gtk_builder_get_objects(builder);
  for (GSList* item = objects; item != nullptr; item = item->next) {
    GObject* object = G_OBJECT(item->data);
    std::string id = BuilderId(object);
    if (id.rfind(kBindingPrefix, 0) != 0) continue;
    auto binding = std::make_unique<Binding>();
    binding->controller = this;
    binding->widget = GTK_WIDGET(object);
    // sizeof counts the closing zero byte, so one is taken off: the prefix is 8 characters long
    // and "setting.abc" gives the key "abc".
    binding->key = id.substr(sizeof kBindingPrefix - 1);
    const char* signal = nullptr;
    if (GTK_IS_SPIN_BUTTON(object)) {
      binding->kind = Binding::Kind::SpinButton;
      signal = "value-changed";
    } else if (GTK_IS_COMBO_BOX(object)) {
      binding->kind = Binding::Kind::ComboBox;
      signal = "changed";
    } else if (GTK_IS_TOGGLE_BUTTON(object)) {
      binding->kind = Binding::Kind::CheckButton;
      signal = "toggled";
    } else {
      VGLog("%s: %s is not a control that can be bound, ignored", "VeinGlowGtkObjectController", id.c_str());
      // Leaving here drops the binding before a reference is taken or a handler connected, so
      // there is nothing to undo.
      continue;
    }
    // Held until the controller goes, whatever the window does first.
    g_object_ref(binding->widget);
    // GTK keeps the binding's bare address. The binding is on the heap, so the address holds when
    // the unique_ptr moves into mBindings and when that vector grows.
    binding->handler = g_signal_connect(binding->widget, signal, G_CALLBACK(ControlChanged), binding.get());
    if (binding->kind == Binding::Kind::SpinButton) {
      // The text is judged whole, as typed: a numeric spin button drops every key that is not a
      // digit, so that 12.5 would read as 125 and 0x20 as 20 without a word.
      gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(binding->widget), FALSE);
      g_signal_connect(binding->widget, "input", G_CALLBACK(SpinInput), binding.get());
      // The note label is optional: without it a value is still refused or pinned and still
      // reported by commitEditing, only with no text beside the field.
      GObject* note = gtk_builder_get_object(builder, (kNotePrefix + binding->key).c_str());
      if (note != nullptr && GTK_IS_LABEL(note)) binding->note = GTK_LABEL(note);
    }
    mBindings.push_back(std::move(binding));
  }
  g_slist_free(objects);
}

// Handlers must go before mBindings is freed, since they carry the bindings' addresses; the
// reference taken in the constructor keeps each widget valid for the call.
VeinGlowGtkObjectController::~VeinGlowGtkObjectController() {
  for (auto& binding : mBindings) {
    // A destroyed widget has dropped its handlers already; this one finds none then.
    g_signal_handlers_disconnect_by_data(binding->widget, binding.get());
    g_object_unref(binding->widget);
  }
}

std::vector<std::string> VeinGlowGtkObjectController::boundKeys() const {
  std::vector<std::string> keys;
  for (const auto& binding : mBindings) keys.push_back(binding->key);
  return keys;
}

void VeinGlowGtkObjectController::contentChanged() {
  // The content runs this after a save or a revert, when its edits are gone, but not after
  // setValue, so a control's own change does not come back to it.
  if (content() != nullptr) content()->setValuesChangedHandler([this] { showContentValues(); });
  showContentValues();
}

void VeinGlowGtkObjectController::showContentValues() {
  VeinGlowUserDefaultsController* values = content();
  if (values == nullptr) return;
  // The controls follow the content here; that is not an edit.
  mShowingValues = true;
  for (const auto& binding : mBindings) {
    // A note or a pending notice belongs to text that is now being replaced; left standing, it
    // would hold up the next OK for a value no longer shown.
    ShowNote(*binding, "");
    binding->noticePending = false;
    switch (binding->kind) {
      case Binding::Kind::SpinButton:
        // The button pins what it is given to its own range. With a range ending at 4096, a stored
        // 5000 shows as 4096, yet the content keeps 5000 because ControlChanged ignores changes
        // made here.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(binding->widget),
                                  static_cast<double>(values->integerValueForKey(binding->key)));
        break;
      case Binding::Kind::ComboBox: {
        std::string id = std::to_string(values->integerValueForKey(binding->key));
        // A number with no item (an unknown curve) shows no choice.
        if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(binding->widget), id.c_str())) {
          gtk_combo_box_set_active(GTK_COMBO_BOX(binding->widget), -1);
        }
        break;
      }
      case Binding::Kind::CheckButton:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(binding->widget), values->boolValueForKey(binding->key));
        break;
    }
  }
  // The setters above send their signals before they return, so a plain flag around the loop
  // covers them all.
  mShowingValues = false;
}

void VeinGlowGtkObjectController::refreshUnlessEdited() {
  if (content() != nullptr && !content()->hasUnsavedChanges()) showContentValues();
}

// Updating a spin button runs SpinInput on its text and, if the value changes, ControlChanged, so
// on return the content holds what was typed. The loop does not stop at the first refusal: every
// field has to be taken in.
bool VeinGlowGtkObjectController::commitEditing() {
  bool asTyped = true;
  for (const auto& binding : mBindings) {
    if (binding->kind != Binding::Kind::SpinButton) continue;
    gtk_spin_button_update(GTK_SPIN_BUTTON(binding->widget));
    // The notice may be older than this call, as GTK also takes in the text when the field loses
    // focus. Clearing it lets the next OK through: 5000 in a field up to 4096 gives false once,
    // then the field reads 4096 and the result is true.
    if (binding->noticePending) asTyped = false;
    binding->noticePending = false;
  }
  return asTyped;
}

void VeinGlowGtkObjectController::ShowNote(Binding& binding, const std::string& text) {
  if (binding.note == nullptr) return;
  gtk_label_set_text(binding.note, text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(binding.note), !text.empty());
}

// GTK's own reading of the text takes a blank or a word as 0 and pins any number to the range
// without a word, so the sheet would save what nobody typed. The text is read here instead.
gint VeinGlowGtkObjectController::SpinInput(GtkSpinButton* spin, gdouble* newValue, Binding* binding) {
  // Returning TRUE tells GTK to use newValue; returning FALSE leaves the reading of the text to
  // GTK, which is harmless only where the text is the button's own display.
  const std::string text = gtk_entry_get_text(GTK_ENTRY(spin));
  // The typed text has not been applied yet, so this is still the value held before it.
  const long long shown = gtk_spin_button_get_value_as_int(spin);
  // The button's display of its own value: nothing was typed, and a note stays as it is.
  if (text == std::to_string(shown)) return FALSE;
  double low = 0.0, high = 0.0;
  gtk_spin_button_get_range(spin, &low, &high);
  const std::string range = std::to_string(static_cast<long long>(low)) + " to " + std::to_string(static_cast<long long>(high));
  long long typed = 0;
  if (!ParseWholeNumber(text, &typed)) {
    // The old value is handed back, so value-changed does not fire and the content is left alone;
    // GTK then writes the old number over the text.
    ShowNote(*binding, "\"" + text + "\" is not a whole number from " + range + "; the field keeps " + std::to_string(shown));
    binding->noticePending = true;
    *newValue = static_cast<double>(shown);
    return TRUE;
  }
  // With a range of 2 to 4096, 5000 is taken as 4096 and -3 as 2. The pinned number then reaches
  // the content through ControlChanged like any other.
  if (typed < low || typed > high) {
    const long long pinned = typed < low ? static_cast<long long>(low) : static_cast<long long>(high);
    ShowNote(*binding, std::to_string(typed) + " is outside " + range + ": taken as " + std::to_string(pinned));
    binding->noticePending = true;
    *newValue = static_cast<double>(pinned);
    return TRUE;
  }
  // Text such as "+12" or "012" also arrives here while 12 is held, because it differs from the
  // button's display.
  ShowNote(*binding, "");
  *newValue = static_cast<double>(typed);
  return TRUE;
}

void VeinGlowGtkObjectController::ControlChanged(GtkWidget* widget, Binding* binding) {
  VeinGlowGtkObjectController* self = binding->controller;
  VeinGlowUserDefaultsController* values = self->content();
  // Without the flag check, showing the content would write each displayed value straight back
  // into it.
  if (self->mShowingValues || values == nullptr) return;
  switch (binding->kind) {
    case Binding::Kind::SpinButton:
      values->setValue(static_cast<long long>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget))),
                       binding->key);
      break;
    case Binding::Kind::ComboBox: {
      const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget));
      // No active item gives no id, and then nothing is stored: an unknown number stays in the
      // content until the user picks an item.
      if (id != nullptr) values->setValue(std::strtoll(id, nullptr, 10), binding->key);
      break;
    }
    case Binding::Kind::CheckButton:
      // GTK's gboolean is an int; the cast makes the setting value hold a bool, which the content
      // compares with the stored boolean and not with an integer.
      values->setValue(static_cast<bool>(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))), binding->key);
      break;
  }
}

// ---- The window ----

struct VeinGlowGtkConfigurationWindow::Connection {
  VeinGlowGtkConfigurationWindow* window;
  // The sender passed to the action. It is part of the connection, so its address is good for as
  // long as the signal is connected.
  VeinGlowGtkControl control;
  std::function<void(VeinGlowControl*)> action;
  bool confirms;
};

VeinGlowGtkConfigurationWindow::VeinGlowGtkConfigurationWindow(GtkBuilder* builder, GtkWindow* window)
    : mBuilder(GTK_BUILDER(g_object_ref(builder))), mWindow(window) {
  // Closing is Cancel; the window itself is only hidden, so the same sheet comes back.
  g_signal_connect(mWindow, "delete-event", G_CALLBACK(DeleteEvent), this);
  // This handler runs before the window's own key handling, so Escape is caught before the focused
  // field sees it.
  g_signal_connect(mWindow, "key-press-event", G_CALLBACK(KeyPress), this);
}

// Signals are cut first, so that taking the window down cannot call into this object or its
// connections. The builder's reference keeps the connected widgets valid until the end.
VeinGlowGtkConfigurationWindow::~VeinGlowGtkConfigurationWindow() {
  g_signal_handlers_disconnect_by_data(mWindow, this);
  for (auto& connection : mConnections) {
    g_signal_handlers_disconnect_by_data(connection->control.widget(), connection.get());
  }
  // GTK itself holds top-level windows, so releasing the builder alone would leave this one in
  // existence.
  gtk_widget_destroy(GTK_WIDGET(mWindow));
  g_object_unref(mBuilder);
}

void VeinGlowGtkConfigurationWindow::present() {
  // Runs while the window is still hidden, so the user does not see old values change.
  if (mBeforePresent) mBeforePresent();
  gtk_widget_show(GTK_WIDGET(mWindow));
  gtk_window_present(mWindow);
}

bool VeinGlowGtkConfigurationWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

void VeinGlowGtkConfigurationWindow::endSheet() {
  // The same window is shown again later, so messages from this round must not be left in it.
  showError("");
  showPageProblem("");
  gtk_widget_hide(GTK_WIDGET(mWindow));
  // Comes last, so the end handler already finds the sheet hidden and its messages cleared.
  sheetEnded();
}

GObject* VeinGlowGtkConfigurationWindow::objectNamed(const std::string& id) const {
  return gtk_builder_get_object(mBuilder, id.c_str());
}

void VeinGlowGtkConfigurationWindow::showInLabel(const char* id, const std::string& text) {
  GObject* label = objectNamed(id);
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(label), !text.empty());
}

std::string VeinGlowGtkConfigurationWindow::shownInLabel(const char* id) const {
  GObject* label = objectNamed(id);
  if (label == nullptr || !GTK_IS_LABEL(label) || !gtk_widget_get_visible(GTK_WIDGET(label))) return "";
  return gtk_label_get_text(GTK_LABEL(label));
}

void VeinGlowGtkConfigurationWindow::showError(const std::string& message) { showInLabel(kErrorLabelId, message); }

std::string VeinGlowGtkConfigurationWindow::errorText() const { return shownInLabel(kErrorLabelId); }

void VeinGlowGtkConfigurationWindow::showPageProblem(const std::string& message) {
  showInLabel(kPageProblemLabelId, message);
}

std::string VeinGlowGtkConfigurationWindow::pageProblemText() const { return shownInLabel(kPageProblemLabelId); }

VeinGlowGtkTextField* VeinGlowGtkConfigurationWindow::addTextField(GtkLabel* label) {
  mTextFields.push_back(std::make_unique<VeinGlowGtkTextField>(label));
  // The window owns the field; the pointer stays good while more fields are added, since the
  // vector moves only the owning pointers.
  return mTextFields.back().get();
}

void VeinGlowGtkConfigurationWindow::connectAction(GObject* object, const std::string& signal,
                                                   std::function<void(VeinGlowControl*)> action, bool confirms) {
  auto connection = std::make_unique<Connection>(
      Connection{this, VeinGlowGtkControl(GTK_WIDGET(object)), std::move(action), confirms});
  g_signal_connect(object, signal.c_str(), G_CALLBACK(ActionSignal), connection.get());
  mConnections.push_back(std::move(connection));
}

void VeinGlowGtkConfigurationWindow::ActionSignal(GtkWidget*, Connection* connection) {
  // Typed text is committed for every action, not only OK; with no handler set, the sheet counts
  // as being as the user left it.
  const bool asShown = !connection->window->mBeforeAction || connection->window->mBeforeAction();
  // Only a confirming action is held back. Cancel and the others go ahead even when a typed value
  // was refused or pinned.
  if (!asShown && connection->confirms) return;
  connection->action(&connection->control);
}

gboolean VeinGlowGtkConfigurationWindow::DeleteEvent(GtkWidget*, GdkEvent*, VeinGlowGtkConfigurationWindow* self) {
  if (self->mCancelAction) {
    // Called directly and not through ActionSignal, so typed text is not committed first; the
    // action must cope with a null sender.
    self->mCancelAction(nullptr);
  } else {
    self->endSheet();
  }
  // TRUE stops GTK's default answer to the event, which would destroy the window that mWindow
  // still points to.
  return TRUE;
}

gboolean VeinGlowGtkConfigurationWindow::KeyPress(GtkWidget*, GdkEventKey* event, VeinGlowGtkConfigurationWindow* self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  return DeleteEvent(nullptr, nullptr, self);
}

// ---- Loading ----

namespace {
// Lives on the loader's stack and is used only while gtk_builder_connect_signals_full runs; the
// lasting state is in the window's connections.
struct SignalWiring {
  VeinGlowGtkConfigurationWindow* window;
  VeinGlowNibOwner* owner;
  std::vector<std::string> unknownHandlers;
};

void ConnectHandler(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler, GObject*,
                    GConnectFlags, gpointer data) {
  auto* wiring = static_cast<SignalWiring*>(data);
  auto action = wiring->owner->actions.find(handler);
  if (action == wiring->owner->actions.end()) {
    // An unknown handler leaves its signal unconnected but does not fail the load. The names are
    // gathered for the loader, which knows the file's path for the log.
    wiring->unknownHandlers.push_back(handler);
    return;
  }
  wiring->window->connectAction(object, signal, action->second, std::string(handler) == kOKAction);
}

// GTK is initialised on the first call and the answer is kept, a failure included. gtk_init_check
// reports a missing display where gtk_init would end the process.
bool DisplayReady() {
  static bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}
}  // namespace

// Every failing exit comes before the first write to the owner's outlets, so a false result leaves
// them as they were.
bool VeinGlowLoadNibNamed(const std::string& name, VeinGlowNibOwner& owner) {
  const char* operation = "VeinGlowLoadNibNamed";
  std::optional<std::string> path = VGBundle::bundleForClass().pathForResource(name, "ui");
  if (!path) {
    VGLog("%s: the module has no interface file %s.ui", operation, name.c_str());
    return false;
  }
  // Must come before the builder is made, as widgets cannot be created until GTK is initialised.
  if (!DisplayReady()) {
    VGLog("%s: no display for the interface file %s", operation, path->c_str());
    return false;
  }
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  if (!gtk_builder_add_from_file(builder, path->c_str(), &error)) {
    VGLog("%s: cannot load %s: %s", operation, path->c_str(), error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    g_object_unref(builder);
    return false;
  }
  GObject* window = gtk_builder_get_object(builder, kWindowId);
  GObject* versionField = gtk_builder_get_object(builder, kVersionFieldId);
  if (window == nullptr || !GTK_IS_WINDOW(window) || versionField == nullptr || !GTK_IS_LABEL(versionField)) {
    VGLog("%s: %s lacks the window \"%s\" or the label \"%s\"", operation, path->c_str(), kWindowId, kVersionFieldId);
    // Top-level windows belong to GTK, not the builder: destroy them too.
    if (window != nullptr && GTK_IS_WIDGET(window)) gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(builder);
    return false;
  }
  // The sheet takes its own reference on the builder here, which is why the loader's can be
  // released further down.
  auto sheet = std::make_unique<VeinGlowGtkConfigurationWindow>(builder, GTK_WINDOW(window));
  auto controller = std::make_unique<VeinGlowGtkObjectController>(builder);
  SignalWiring wiring{sheet.get(), &owner, {}};
  gtk_builder_connect_signals_full(builder, ConnectHandler, &wiring);
  g_object_unref(builder);  // the sheet holds it now
  for (const std::string& handler : wiring.unknownHandlers) {
    VGLog("%s: %s names the handler %s, which its owner does not have", operation, path->c_str(), handler.c_str());
  }
  auto cancel = owner.actions.find(kCancelAction);
  // The sheet gets a copy of the Cancel button's action, so closing the window and pressing the
  // button end in the same code.
  if (cancel != owner.actions.end()) sheet->setCancelAction(cancel->second);
  if (owner.versionField != nullptr) *owner.versionField = sheet->addTextField(GTK_LABEL(versionField));
  if (owner.objectController != nullptr) {
    // Text typed into a field counts before any button acts on the edits.
    VeinGlowGtkObjectController* bindings = controller.get();
    // The plain pointer is taken before the controller moves to the owner; the move changes who
    // owns the object, not where it is.
    sheet->setBeforeActionHandler([bindings] { return bindings->commitEditing(); });
    sheet->setBeforePresentHandler([bindings] { bindings->refreshUnlessEdited(); });
    *owner.objectController = std::move(controller);
  }
  // Handed over last, since the steps above still work through the local pointer.
  if (owner.window != nullptr) *owner.window = std::move(sheet);
  return true;
}
