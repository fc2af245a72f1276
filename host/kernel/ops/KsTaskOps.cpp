// Task awareness and steppers. While the driver has a task provider registered the kernel's
// task answers come from it, through its callback entries; otherwise from the kernel's own
// task list.
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsOpRegistry.h"

#include <algorithm>

namespace
{

constexpr const char* kTaskListKind = "task list";
constexpr const char* kStepperKind = "stepper";
using KsOwnedKind::kLocationArrayKind;

void ProviderRegister(uint32_t clientId)
{
    KsHandleVoid(DkKop_TaskProvider_Register, {KsArg::Int(clientId)},
                 [&](KernelSim& sim)
                 {
                     if (clientId == sim.Model().AssignedClientId())
                         sim.Interaction().SetTaskProviderRegistered(true);
                 });
}

void ProviderUnregister()
{
    KsHandleVoid(DkKop_TaskProvider_Unregister, {},
                 [](KernelSim& sim) { sim.Interaction().SetTaskProviderRegistered(false); });
}

int32_t TaskList(uint32_t* count, uint32_t** tasks)
{
    return KsHandle<int32_t>(DkKop_Rtos_GetTaskList, {KsArg::Ptr(count), KsArg::Ptr(tasks)}, -1,
                             [&](KernelSim& sim)
                             {
                                 if (!count || !tasks)
                                     return -1;
                                 std::vector<uint32_t> ids;
                                 if (sim.Interaction().TaskProviderRegistered())
                                 {
                                     const int32_t status = KsDriverInteraction(sim).GetTaskList(ids);
                                     if (static_cast<int16_t>(status) != 0)
                                         return status;
                                 }
                                 else
                                     for (const auto& [id, name] : sim.Interaction().Tasks())
                                         ids.push_back(id);
                                 *count = static_cast<uint32_t>(ids.size());
                                 *tasks = nullptr;
                                 if (!ids.empty())
                                 {
                                     auto* array = static_cast<uint32_t*>(sim.Ownership().IssueArray(
                                         ids.size() * sizeof(uint32_t), kTaskListKind));
                                     std::copy(ids.begin(), ids.end(), array);
                                     *tasks = array;
                                 }
                                 return 0;
                             });
}

void FreeTaskList(uint32_t* tasks)
{
    KsHandleVoid(DkKop_Rtos_FreeTaskList, {KsArg::Ptr(tasks)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(tasks, kTaskListKind, "Rtos_FreeTaskList"); });
}

char* TaskName(uint32_t task)
{
    return KsHandle<char*>(DkKop_Rtos_GetTaskName, {KsArg::Int(task)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               std::string name;
                               if (sim.Interaction().TaskProviderRegistered())
                                   name = sim.Driver().GetTaskName(task, 256).text;
                               else
                                   for (const auto& [id, known] : sim.Interaction().Tasks())
                                       if (id == task)
                                           name = known;
                               return sim.Ownership().IssueText(name);
                           });
}

uint32_t CurrentTask()
{
    return KsHandle<uint32_t>(DkKop_Rtos_GetCurrentTask, {}, 0,
                              [](KernelSim& sim)
                              {
                                  return sim.Interaction().TaskProviderRegistered()
                                             ? KsDriverInteraction(sim).GetCurrentTask()
                                             : sim.Interaction().CurrentTask();
                              });
}

int32_t IsCurrentTask(uint32_t task)
{
    return KsHandle<int32_t>(DkKop_Rtos_IsCurrentTask, {KsArg::Int(task)}, 0,
                             [&](KernelSim& sim)
                             {
                                 if (sim.Interaction().TaskProviderRegistered())
                                     return KsDriverInteraction(sim).IsCurrentTask(task) ? 1 : 0;
                                 return task == sim.Interaction().CurrentTask() ? 1 : 0;
                             });
}

DkHandle StepperCreate(uint32_t kind, DkHandle context, uint8_t flag)
{
    return KsHandle<DkHandle>(
        DkKop_Stepper_Create, {KsArg::Int(kind), KsArg::Int(context), KsArg::Int(flag)}, 0,
        [&](KernelSim& sim) -> DkHandle
        {
            if (kind < 3 || kind > 8 || context == 0)
                return 0;
            const DkHandle handle = sim.Ownership().IssueHandle(kStepperKind);
            sim.Interaction().PutStepper(handle, {kind, context, sim.Interaction().StepperLocations()});
            return handle;
        });
}

void StepperFree(DkHandle handle)
{
    KsHandleVoid(DkKop_Stepper_Free, {KsArg::Int(handle)},
                 [&](KernelSim& sim)
                 {
                     if (handle == 0)
                         return;
                     sim.Ownership().ReleaseHandle(handle, kStepperKind, "Stepper_Free");
                     sim.Interaction().DropStepper(handle);
                 });
}

// Statement steps are of kind 1, instruction steps of kind 2.
int32_t StepperKind(DkHandle handle)
{
    return KsHandle<int32_t>(DkKop_Stepper_GetKind, {KsArg::Int(handle)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsStepper> stepper = sim.Interaction().Stepper(handle);
                                 if (!stepper)
                                     return 0;
                                 return stepper->kind >= 7 ? 2 : 1;
                             });
}

int32_t StepperLocations(DkHandle handle, DkLocation** locations)
{
    return KsHandle<int32_t>(DkKop_Stepper_GetLocations, {KsArg::Int(handle), KsArg::Ptr(locations)}, 0,
                             [&](KernelSim& sim)
                             {
                                 if (!locations)
                                     return 0;
                                 *locations = nullptr;
                                 const std::optional<KsStepper> stepper = sim.Interaction().Stepper(handle);
                                 if (!stepper || stepper->locations.empty())
                                     return 0;
                                 auto* array = static_cast<DkLocation*>(sim.Ownership().IssueArray(
                                     stepper->locations.size() * sizeof(DkLocation), kLocationArrayKind));
                                 std::copy(stepper->locations.begin(), stepper->locations.end(), array);
                                 *locations = array;
                                 return static_cast<int32_t>(stepper->locations.size());
                             });
}

int32_t StepperOp4E4(DkHandle handle, uint32_t value)
{
    return KsHandle<int32_t>(DkKop_Stepper_Op4E4, {KsArg::Int(handle), KsArg::Int(value)}, 0,
                             [](KernelSim&) { return 0; });
}

int32_t StepperOp4E8(DkHandle handle)
{
    return KsHandle<int32_t>(DkKop_Stepper_Op4E8, {KsArg::Int(handle)}, 0, [](KernelSim&) { return 0; });
}

} // namespace

void KsRegisterTaskOps(KsOpRegistry& registry)
{
    KS_OP(registry, TaskProvider_Register, ProviderRegister);
    KS_OP(registry, TaskProvider_Unregister, ProviderUnregister);
    KS_OP(registry, Rtos_GetTaskList, TaskList);
    KS_OP(registry, Rtos_FreeTaskList, FreeTaskList);
    KS_OP(registry, Rtos_GetTaskName, TaskName);
    KS_OP(registry, Rtos_GetCurrentTask, CurrentTask);
    KS_OP(registry, Rtos_IsCurrentTask, IsCurrentTask);
    KS_OP(registry, Stepper_Create, StepperCreate);
    KS_OP(registry, Stepper_Free, StepperFree);
    KS_OP(registry, Stepper_GetKind, StepperKind);
    KS_OP(registry, Stepper_GetLocations, StepperLocations);
    KS_OP(registry, Stepper_Op4E4, StepperOp4E4);
    KS_OP(registry, Stepper_Op4E8, StepperOp4E8);
}
