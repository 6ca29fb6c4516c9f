// Nuvadex: the shell.
#include "app/app.h"

int main(int argc, char** argv) {
    CKetTVPVRApp app;
    return app.Run(argc, argv);
}
