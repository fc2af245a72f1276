#pragma once
// The list-window services a front end apart from the host reads a driver's list window through:
// one over a flat model, one over a tree model, each known by the service id and provider id it
// was made with, and shown under its display name.
#include "abi/DkService.h"

#include <string>

class UxFlatListModel;
class UxTreeListModel;

// Runs a window's own commands for the front end; none of the driver's windows has any.
class VksListWindowCustomCommandHandler
{
public:
    virtual ~VksListWindowCustomCommandHandler() = default;
};

template <class Model> class VksListWindowService : public DkService
{
public:
    VksListWindowService(Model* model, std::string serviceId, std::string providerId,
                         VksListWindowCustomCommandHandler* handler)
        : model_(model), serviceId_(std::move(serviceId)), providerId_(std::move(providerId)),
          handler_(handler)
    {
    }

    const char* GetServiceTypeId() const override { return serviceId_.c_str(); }
    const char* GetProviderId() const override { return providerId_.c_str(); }

    void SetDisplayName(const std::string& name) { displayName_ = name; }
    const std::string& DisplayName() const { return displayName_; }
    Model* GetModel() const { return model_; }
    VksListWindowCustomCommandHandler* CustomCommandHandler() const { return handler_; }

private:
    Model* model_;
    std::string serviceId_;
    std::string providerId_;
    VksListWindowCustomCommandHandler* handler_;
    std::string displayName_;
};

class VksFlatListWindowService : public VksListWindowService<UxFlatListModel>
{
public:
    using VksListWindowService::VksListWindowService;
};

class VksTreeListWindowService : public VksListWindowService<UxTreeListModel>
{
public:
    using VksListWindowService::VksListWindowService;
};
