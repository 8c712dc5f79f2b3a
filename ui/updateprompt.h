#pragma once

class QWidget;
class UpdateChecker;
struct UpdateManifest;

// Offers the update over parent. Accepted, the checker downloads the
// installer under a window-modal progress dialog; a verified installer is
// started and the program quits. A mandatory update that is refused, or whose
// download does not end in a started installer, quits the program too.
void showUpdateDialog(QWidget* parent, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory);

// The check made at start-up: a newer version opens the prompt over window,
// a failure is only logged, an up-to-date answer says nothing. Returns at
// once; the answer arrives once the event loop runs.
void startStartupUpdateCheck(QWidget* window, UpdateChecker* checker);
