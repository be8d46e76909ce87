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
constexpr char kCancelAction[] = "configurationCancel";

std::string BuilderId(GObject* object) {
  if (!GTK_IS_BUILDABLE(object)) return "";
  const char* id = gtk_buildable_get_name(GTK_BUILDABLE(object));
  return id != nullptr ? id : "";
}
}  // namespace

// ---- The object controller ----

struct VeinGlowGtkObjectController::Binding {
  enum class Kind { SpinButton, ComboBox, CheckButton };
  VeinGlowGtkObjectController* controller;
  GtkWidget* widget;
  Kind kind;
  std::string key;
  gulong handler = 0;
};

VeinGlowGtkObjectController::VeinGlowGtkObjectController(GtkBuilder* builder) {
  GSList* objects = gtk_builder_get_objects(builder);
  for (GSList* item = objects; item != nullptr; item = item->next) {
    GObject* object = G_OBJECT(item->data);
    std::string id = BuilderId(object);
    if (id.rfind(kBindingPrefix, 0) != 0) continue;
    auto binding = std::make_unique<Binding>();
    binding->controller = this;
    binding->widget = GTK_WIDGET(object);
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
      continue;
    }
    // Held until the controller goes, whatever the window does first.
    g_object_ref(binding->widget);
    binding->handler = g_signal_connect(binding->widget, signal, G_CALLBACK(ControlChanged), binding.get());
    mBindings.push_back(std::move(binding));
  }
  g_slist_free(objects);
}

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
  if (content() != nullptr) content()->setValuesChangedHandler([this] { showContentValues(); });
  showContentValues();
}

void VeinGlowGtkObjectController::showContentValues() {
  VeinGlowUserDefaultsController* values = content();
  if (values == nullptr) return;
  // The controls follow the content here; that is not an edit.
  mShowingValues = true;
  for (const auto& binding : mBindings) {
    switch (binding->kind) {
      case Binding::Kind::SpinButton:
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
  mShowingValues = false;
}

void VeinGlowGtkObjectController::refreshUnlessEdited() {
  if (content() != nullptr && !content()->hasUnsavedChanges()) showContentValues();
}

void VeinGlowGtkObjectController::commitEditing() {
  for (const auto& binding : mBindings) {
    if (binding->kind == Binding::Kind::SpinButton) gtk_spin_button_update(GTK_SPIN_BUTTON(binding->widget));
  }
}

void VeinGlowGtkObjectController::ControlChanged(GtkWidget* widget, Binding* binding) {
  VeinGlowGtkObjectController* self = binding->controller;
  VeinGlowUserDefaultsController* values = self->content();
  if (self->mShowingValues || values == nullptr) return;
  switch (binding->kind) {
    case Binding::Kind::SpinButton:
      values->setValue(static_cast<long long>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget))),
                       binding->key);
      break;
    case Binding::Kind::ComboBox: {
      const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget));
      if (id != nullptr) values->setValue(std::strtoll(id, nullptr, 10), binding->key);
      break;
    }
    case Binding::Kind::CheckButton:
      values->setValue(static_cast<bool>(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))), binding->key);
      break;
  }
}

// ---- The window ----

struct VeinGlowGtkConfigurationWindow::Connection {
  VeinGlowGtkConfigurationWindow* window;
  VeinGlowGtkControl control;
  std::function<void(VeinGlowControl*)> action;
};

VeinGlowGtkConfigurationWindow::VeinGlowGtkConfigurationWindow(GtkBuilder* builder, GtkWindow* window)
    : mBuilder(GTK_BUILDER(g_object_ref(builder))), mWindow(window) {
  // Closing is Cancel; the window itself is only hidden, so the same sheet comes back.
  g_signal_connect(mWindow, "delete-event", G_CALLBACK(DeleteEvent), this);
  g_signal_connect(mWindow, "key-press-event", G_CALLBACK(KeyPress), this);
}

VeinGlowGtkConfigurationWindow::~VeinGlowGtkConfigurationWindow() {
  g_signal_handlers_disconnect_by_data(mWindow, this);
  for (auto& connection : mConnections) {
    g_signal_handlers_disconnect_by_data(connection->control.widget(), connection.get());
  }
  gtk_widget_destroy(GTK_WIDGET(mWindow));
  g_object_unref(mBuilder);
}

void VeinGlowGtkConfigurationWindow::present() {
  if (mBeforePresent) mBeforePresent();
  gtk_widget_show(GTK_WIDGET(mWindow));
  gtk_window_present(mWindow);
}

bool VeinGlowGtkConfigurationWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

void VeinGlowGtkConfigurationWindow::endSheet() {
  showError("");
  gtk_widget_hide(GTK_WIDGET(mWindow));
  sheetEnded();
}

GObject* VeinGlowGtkConfigurationWindow::objectNamed(const std::string& id) const {
  return gtk_builder_get_object(mBuilder, id.c_str());
}

void VeinGlowGtkConfigurationWindow::showError(const std::string& message) {
  GObject* label = objectNamed(kErrorLabelId);
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  gtk_label_set_text(GTK_LABEL(label), message.c_str());
  gtk_widget_set_visible(GTK_WIDGET(label), !message.empty());
}

std::string VeinGlowGtkConfigurationWindow::errorText() const {
  GObject* label = objectNamed(kErrorLabelId);
  if (label == nullptr || !GTK_IS_LABEL(label) || !gtk_widget_get_visible(GTK_WIDGET(label))) return "";
  return gtk_label_get_text(GTK_LABEL(label));
}

VeinGlowGtkTextField* VeinGlowGtkConfigurationWindow::addTextField(GtkLabel* label) {
  mTextFields.push_back(std::make_unique<VeinGlowGtkTextField>(label));
  return mTextFields.back().get();
}

void VeinGlowGtkConfigurationWindow::connectAction(GObject* object, const std::string& signal,
                                                   std::function<void(VeinGlowControl*)> action) {
  auto connection = std::make_unique<Connection>(Connection{this, VeinGlowGtkControl(GTK_WIDGET(object)), std::move(action)});
  g_signal_connect(object, signal.c_str(), G_CALLBACK(ActionSignal), connection.get());
  mConnections.push_back(std::move(connection));
}

void VeinGlowGtkConfigurationWindow::ActionSignal(GtkWidget*, Connection* connection) {
  if (connection->window->mBeforeAction) connection->window->mBeforeAction();
  connection->action(&connection->control);
}

gboolean VeinGlowGtkConfigurationWindow::DeleteEvent(GtkWidget*, GdkEvent*, VeinGlowGtkConfigurationWindow* self) {
  if (self->mCancelAction) {
    self->mCancelAction(nullptr);
  } else {
    self->endSheet();
  }
  return TRUE;
}

gboolean VeinGlowGtkConfigurationWindow::KeyPress(GtkWidget*, GdkEventKey* event, VeinGlowGtkConfigurationWindow* self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  return DeleteEvent(nullptr, nullptr, self);
}

// ---- Loading ----

namespace {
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
    wiring->unknownHandlers.push_back(handler);
    return;
  }
  wiring->window->connectAction(object, signal, action->second);
}

bool DisplayReady() {
  static bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}
}  // namespace

bool VeinGlowLoadNibNamed(const std::string& name, VeinGlowNibOwner& owner) {
  const char* operation = "VeinGlowLoadNibNamed";
  std::optional<std::string> path = VGBundle::bundleForClass().pathForResource(name, "ui");
  if (!path) {
    VGLog("%s: the module has no interface file %s.ui", operation, name.c_str());
    return false;
  }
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
  auto sheet = std::make_unique<VeinGlowGtkConfigurationWindow>(builder, GTK_WINDOW(window));
  auto controller = std::make_unique<VeinGlowGtkObjectController>(builder);
  SignalWiring wiring{sheet.get(), &owner, {}};
  gtk_builder_connect_signals_full(builder, ConnectHandler, &wiring);
  g_object_unref(builder);  // the sheet holds it now
  for (const std::string& handler : wiring.unknownHandlers) {
    VGLog("%s: %s names the handler %s, which its owner does not have", operation, path->c_str(), handler.c_str());
  }
  auto cancel = owner.actions.find(kCancelAction);
  if (cancel != owner.actions.end()) sheet->setCancelAction(cancel->second);
  if (owner.versionField != nullptr) *owner.versionField = sheet->addTextField(GTK_LABEL(versionField));
  if (owner.objectController != nullptr) {
    // Text typed into a field counts before any button acts on the edits.
    VeinGlowGtkObjectController* bindings = controller.get();
    sheet->setBeforeActionHandler([bindings] { bindings->commitEditing(); });
    sheet->setBeforePresentHandler([bindings] { bindings->refreshUnlessEdited(); });
    *owner.objectController = std::move(controller);
  }
  if (owner.window != nullptr) *owner.window = std::move(sheet);
  return true;
}
