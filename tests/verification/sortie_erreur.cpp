// Disposes a handle twice with no report function registered: the report
// must reach standard error by itself (the test reads it).
#include "passerelle.h"

int main() {
    char** h = NewHandle_x(4);
    DisposHandle_x(h);
    DisposHandle_x(h);
    return 0;
}
