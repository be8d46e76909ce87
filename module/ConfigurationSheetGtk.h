// The configuration sheet in GTK 3: a plain top-level window from a GtkBuilder file, on the same
// GLib main loop as the views, so ticks and draws go on while it is open. Closing the window or
// pressing Escape counts as Cancel.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "module/ConfigurationSheet.h"

// A button (or any widget) that sends an action.
class VeinGlowGtkControl : public VeinGlowControl {
 public:
  explicit VeinGlowGtkControl(GtkWidget* widget) : mWidget(widget) {}
  GtkWidget* widget() const { return mWidget; }

 private:
  GtkWidget* mWidget;
};

class VeinGlowGtkTextField : public VeinGlowTextField {
 public:
  explicit VeinGlowGtkTextField(GtkLabel* label) : mLabel(label) {}
  void setStringValue(const std::string& text) override { gtk_label_set_text(mLabel, text.c_str()); }
  std::string stringValue() const override { return gtk_label_get_text(mLabel); }

 private:
  GtkLabel* mLabel;
};

// Binds the controls whose builder id is "setting.<key>" to the content's key: a spin button or
// a combo box (its item ids are the numbers) to an integer, a check button to a boolean. What is
// typed into a spin button is taken only as a whole number, an optional sign and digits: anything
// else is refused whole and a number outside the button's range is pinned to it, each said in
// the label "note.<key>" beside it.
class VeinGlowGtkObjectController : public VeinGlowObjectController {
 public:
  explicit VeinGlowGtkObjectController(GtkBuilder* builder);
  ~VeinGlowGtkObjectController() override;

  // Takes in what is typed in a spin button but not yet entered. False when a typed value was
  // refused or pinned since the last call: the note beside the field shows what was taken, and
  // the user should see it before the sheet is confirmed.
  bool commitEditing();
  // Shows the store's values again unless there are edits: another view's sheet, or this run's
  // command line, may have changed them since the sheet was last shown.
  void refreshUnlessEdited();
  // The keys bound.
  std::vector<std::string> boundKeys() const;

 protected:
  void contentChanged() override;

 private:
  struct Binding;
  void showContentValues();
  static void ControlChanged(GtkWidget* widget, Binding* binding);
  static gint SpinInput(GtkSpinButton* spin, gdouble* newValue, Binding* binding);
  static void ShowNote(Binding& binding, const std::string& text);

  std::vector<std::unique_ptr<Binding>> mBindings;
  bool mShowingValues = false;
};

class VeinGlowGtkConfigurationWindow : public VeinGlowConfigurationWindow {
 public:
  // Takes a reference on the builder, which owns every object of the file.
  VeinGlowGtkConfigurationWindow(GtkBuilder* builder, GtkWindow* window);
  ~VeinGlowGtkConfigurationWindow() override;

  void present() override;
  bool isVisible() const override;
  void endSheet() override;
  void showError(const std::string& message) override;
  void showPageProblem(const std::string& message) override;

  // The object of the interface file with that id, or none (tests, the loader).
  GObject* objectNamed(const std::string& id) const;
  GtkWindow* gtkWindow() const { return mWindow; }
  std::string errorText() const;
  std::string pageProblemText() const;

  // Runs the action whenever the widget's signal comes (the loader wires the file's handlers).
  // An action that confirms the sheet (OK) does not run when the before-action handler says the
  // sheet's values need the user's look first.
  void connectAction(GObject* object, const std::string& signal, std::function<void(VeinGlowControl*)> action,
                     bool confirms = false);
  // Closing the window and Escape run this action with no sender.
  void setCancelAction(std::function<void(VeinGlowControl*)> action) { mCancelAction = std::move(action); }
  // Runs before every action; false: the values shown changed under the user's hands.
  void setBeforeActionHandler(std::function<bool()> handler) { mBeforeAction = std::move(handler); }
  void setBeforePresentHandler(std::function<void()> handler) { mBeforePresent = std::move(handler); }

  VeinGlowGtkTextField* addTextField(GtkLabel* label);

 private:
  struct Connection;
  static void ActionSignal(GtkWidget* widget, Connection* connection);
  static gboolean DeleteEvent(GtkWidget* widget, GdkEvent* event, VeinGlowGtkConfigurationWindow* self);
  static gboolean KeyPress(GtkWidget* widget, GdkEventKey* event, VeinGlowGtkConfigurationWindow* self);
  // The label of that id shows the text, or is hidden for an empty text.
  void showInLabel(const char* id, const std::string& text);
  // The text of the label of that id while it shows, else empty.
  std::string shownInLabel(const char* id) const;

  GtkBuilder* mBuilder;
  GtkWindow* mWindow;
  std::vector<std::unique_ptr<Connection>> mConnections;
  std::vector<std::unique_ptr<VeinGlowGtkTextField>> mTextFields;
  std::function<void(VeinGlowControl*)> mCancelAction;
  std::function<bool()> mBeforeAction;
  std::function<void()> mBeforePresent;
};
