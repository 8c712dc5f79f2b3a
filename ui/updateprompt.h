#pragma once

class QWidget;
class UpdateChecker;
struct UpdateManifest;

// Offers the update over parent at once. Accepted, the checker downloads the
// installer under a window-modal progress dialog; a verified installer is
// started and the program quits. A mandatory update that is refused, or whose
// download does not end in a started installer, quits the program too.
void showUpdateDialog(QWidget* parent, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory);

// Offers the update over window as showUpdateDialog does, once no modal
// dialog is open: the prompt can end the program, which would lose what is
// typed in a dialog. False, offering nothing, while another update is under
// way over window.
bool offerUpdate(QWidget* window, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory);

// Whether an update offered over window is waiting for its prompt, being
// asked about or downloading (or has started its installer).
bool updateUnderWay(const QWidget* window);

// The check made at start-up: a newer version is offered over window, a
// failure is only logged, an up-to-date answer says nothing. Returns at
// once; the answer arrives once the event loop runs.
void startStartupUpdateCheck(QWidget* window, UpdateChecker* checker);
