#pragma once
// A service the kernel lists for its clients: the host's (front-end connection, dialog service)
// and the driver's own (list-window services, remote-call services). A service is known by its
// type id; look-ups compare that text byte for byte.
class DkService
{
public:
    // Zero-terminated texts owned by the service.
    virtual const char* GetServiceTypeId() const = 0;
    virtual const char* GetProviderId() const = 0;
    virtual ~DkService() = default;
};
