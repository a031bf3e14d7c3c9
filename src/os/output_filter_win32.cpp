#include "os/output_filter.h"

COutputFilter::~COutputFilter()
{
    Stop();
}

bool COutputFilter::Start(const char*)
{
    return false;
}

void COutputFilter::Stop()
{
}
