#include "net/Net.h"

#include "net/HttpTransportCurl.h"

void Net_Init() {
    HttpCurl_Install();
}
