#include "window/quelm_file_app.h"

int main(int argc, char *argv[])
{
    QuelmFileApp app(argc, argv);
    return app.exec();
}
