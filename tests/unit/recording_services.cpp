#include "recording_services.h"

void RecordingServices::install() {
    backend_.install_services(*this);
    table_ = ImportTable.panel_services.pointer;
}
