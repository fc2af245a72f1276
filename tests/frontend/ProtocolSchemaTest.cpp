// The host debug protocol's schemas as the wire sees them: field numbers, defaults, required
// fields, the RPC extension and the single-line text form the driver prints.
#include "zul/veskRPC.pb.h"
#include "zul/zul.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The field numbers of the top-level fields in serialized bytes, in the order they travel.
std::vector<int> WireFieldNumbers(const google::protobuf::Message& message)
{
    // Parsing serialized bytes into an UnknownFieldSet keeps each top-level field only as its
    // number and raw value, with no schema. The entries therefore come out in the order the bytes
    // carry them.
    google::protobuf::UnknownFieldSet fields;
    EXPECT_TRUE(fields.ParseFromString(message.SerializeAsString()));
    std::vector<int> numbers;
    for (int i = 0; i < fields.field_count(); ++i)
        numbers.push_back(fields.field(i).number());
    return numbers;
}

// Only the address is set, which is enough to make the location field present on the wire wherever
// this is copied in.
zul::Location SomeLocation()
{
    zul::Location location;
    location.set_address(0x20000000);
    return location;
}

} // namespace

TEST(ProtocolSchema, ShortTextOfAValueNamesItsPresentFieldsOnly)
{
    veskRPC::Value value;
    // An empty message prints as an empty string. A nested message prints in braces on the same
    // line, with strings quoted.
    EXPECT_EQ(value.ShortDebugString(), "");
    value.set_int_value(42);
    EXPECT_EQ(value.ShortDebugString(), "int_value: 42");
    value.add_values()->set_string_value("send");
    EXPECT_EQ(value.ShortDebugString(), "int_value: 42 values { string_value: \"send\" }");
}

// Each case below sets a few fields in one call order and expects their numbers back in ascending
// order. Serialization writes known fields by field number, not by the order they are set or
// declared.
TEST(ProtocolSchema, FieldsTravelUnderTheirNumbers)
{
    zul::ReadMemory read;
    *read.mutable_location() = SomeLocation();
    read.set_num_units(1);
    read.set_word_size(4);
    read.add_data(5);
    EXPECT_EQ(WireFieldNumbers(read), (std::vector<int>{2, 4, 5, 7}));

    zul::WriteMemory write;
    *write.mutable_location() = SomeLocation();
    write.set_word_size(4);
    write.add_data(5);
    EXPECT_EQ(WireFieldNumbers(write), (std::vector<int>{2, 5, 6}));

    // Disassemble declares end_location after context but numbers it 2: the wire goes by number.
    zul::Disassemble disassemble;
    *disassemble.mutable_start_location() = SomeLocation();
    *disassemble.mutable_end_location() = SomeLocation();
    disassemble.mutable_context()->set_handle(1);
    EXPECT_EQ(WireFieldNumbers(disassemble), (std::vector<int>{1, 2, 3}));

    // The envelope gets plain fields, two payload messages, a repeated payload, a nested pair of
    // contexts and the RPC extension. That makes thirteen top-level fields, each expected exactly
    // once.
    zul::DebugCommand command;
    command.set_message_type(zul::DebugCommand::REPLY);
    command.set_id(7);
    command.set_reply_to(6);
    command.set_failed(true);
    command.set_failure_reason("x");
    command.set_kernel_result_code(-1);
    command.set_receiver_id("r");
    command.set_sender_id("s");
    command.set_pending_update(true);
    // A mutable accessor with nothing set inside still marks the submessage present, so
    // open_session travels as an empty field and shows up in the numbers.
    command.mutable_open_session();
    command.add_get_zones();
    command.mutable_compare_contexts()->mutable_contexta()->set_handle(1);
    command.mutable_compare_contexts()->mutable_contextb()->set_handle(2);
    command.MutableExtension(veskRPC::rpc_invoke_ext)
        ->mutable_rpc_extension()
        ->mutable_method_id()
        ->set_int_value(1);
    // The extension's number, 1003, is above every plain field number here, so it is written last.
    EXPECT_EQ(WireFieldNumbers(command), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 100, 148, 160, 1003}));
}

TEST(ProtocolSchema, AMessageLackingARequiredFieldDoesNotParse)
{
    // Each entry pairs a label, shown when a check fails, with the bytes to parse.
    struct Case
    {
        const char* what;
        std::string bytes; // serialized without the check for required fields
    };
    zul::ExecuteRequest execute;
    execute.set_ule("main");
    zul::ReadMemory read;
    *read.mutable_location() = SomeLocation();
    read.set_word_size(1); // num_units missing
    zul::CloseSession close;
    zul::DebugCommand command; // a payload whose own required field is missing
    command.mutable_target_is_running();
    // The partial serializer writes the bytes without the required-field check, so an incomplete
    // message still yields bytes for the parser to refuse.
    const Case cases[] = {
        {"ExecuteRequest without its request type", execute.SerializePartialAsString()},
        {"ReadMemory without num_units", read.SerializePartialAsString()},
        {"CloseSession without a reason", close.SerializePartialAsString()},
        {"DebugCommand whose TargetIsRunning lacks is_running", command.SerializePartialAsString()},
    };
    zul::ExecuteRequest executeParsed;
    zul::ReadMemory readParsed;
    zul::CloseSession closeParsed;
    zul::DebugCommand commandParsed;
    // The parsers are matched to the cases by index, so both arrays must list their types in the
    // same order.
    google::protobuf::Message* parsers[] = {&executeParsed, &readParsed, &closeParsed, &commandParsed};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(parsers[i]->ParseFromString(cases[i].bytes)) << cases[i].what;

    // Setting the one missing field turns the same ExecuteRequest into bytes that parse. This
    // shows the earlier failure came from that field alone.
    execute.set_execute_request_type(zul::GO);
    EXPECT_TRUE(executeParsed.ParseFromString(execute.SerializeAsString()));
    EXPECT_EQ(executeParsed.execute_request_type(), zul::GO);
}

TEST(ProtocolSchema, UnsetFieldsReadTheirDefaults)
{
    EXPECT_EQ(zul::ReadMemory().word_size(), 1);
    EXPECT_EQ(zul::WriteMemory().word_size(), 1);
    EXPECT_TRUE(zul::QueryNamedLocations().only_visible());
    EXPECT_EQ(zul::ProgressBar().max(), 100);
    EXPECT_EQ(zul::ProgressBar().min(), 0);
    // An unset enum reads its first declared value, not its smallest number.
    EXPECT_EQ(zul::SelfTestMessage().cmd(), zul::EXIT);
    EXPECT_EQ(zul::DebugCommand().message_type(), zul::DebugCommand::TIMEOUT);
    EXPECT_EQ(zul::RecordEntry().direction(), zul::RecordEntry::INCOMING);

    // Parsed from a message that never carried them, they read the same.
    zul::ProgressBar bar;
    bar.set_title("flash");
    zul::ProgressBar parsed;
    // The serialized bar carries only its title.
    ASSERT_TRUE(parsed.ParseFromString(bar.SerializeAsString()));
    EXPECT_EQ(parsed.max(), 100);
    // A default is what the getter returns, not a presence. max reads 100 while has_max stays
    // false.
    EXPECT_FALSE(parsed.has_max());
}

TEST(ProtocolSchema, EnumsKeepTheirNumbersAndDeclarationOrder)
{
    const google::protobuf::EnumDescriptor* types = zul::DebugCommand::MessageType_descriptor();
    // The 64 values reach number 67, counting REPLY at 1, so some numbers in that range are
    // unused. Code must therefore not treat the value count as a bound on the numbers.
    EXPECT_EQ(types->value_count(), 64);
    EXPECT_EQ(zul::DebugCommand::REPLY, 1);
    EXPECT_EQ(zul::DebugCommand::DISASSEMBLE, 20);
    EXPECT_EQ(zul::DebugCommand::TERMINATE_SERVER, 35);
    EXPECT_EQ(zul::DebugCommand::COMPARE_CONTEXT, 67);
    // The two REPLY values live apart.
    EXPECT_EQ(zul::REPLY, 4);

    const google::protobuf::EnumDescriptor* selfTest = zul::SelfTestCommand_descriptor();
    std::vector<int> declared;
    // value(i) walks the values in declaration order. The expected list shows 7 and 8 declared
    // between 2 and 3.
    for (int i = 0; i < selfTest->value_count(); ++i)
        declared.push_back(selfTest->value(i)->number());
    EXPECT_EQ(declared, (std::vector<int>{1, 2, 7, 8, 3, 4, 5, 6}));
}

TEST(ProtocolSchema, TheSchemaFilesHoldEveryMessageAndEnum)
{
    const google::protobuf::FileDescriptor* file = zul::DebugCommand::descriptor()->file();
    EXPECT_EQ(file->package(), "zul");
    EXPECT_EQ(file->message_type_count(), 79); // 78 payload messages and the envelope
    EXPECT_EQ(file->enum_type_count(), 5);
    EXPECT_EQ(file->dependency_count(), 0);
    // The last message declared in the file is expected to be RecordEntry.
    EXPECT_EQ(file->message_type(file->message_type_count() - 1)->name(), "RecordEntry");
    const google::protobuf::Descriptor* envelope = zul::DebugCommand::descriptor();
    ASSERT_EQ(envelope->extension_range_count(), 1);
    // The envelope's single extension range starts at 1000, and the RPC extension's number 1003
    // falls inside it.
    EXPECT_EQ(envelope->extension_range(0)->start, 1000);

    EXPECT_EQ(veskRPC::rpc_invoke_ext.number(), 1003);
    const google::protobuf::FileDescriptor* rpc = veskRPC::Value::descriptor()->file();
    EXPECT_EQ(rpc->package(), "veskRPC");
    ASSERT_EQ(rpc->dependency_count(), 1);
    // The file's dependency is compared by pointer, so the RPC file must link against the very
    // descriptor the zul messages use.
    EXPECT_EQ(rpc->dependency(0), file);
}

TEST(ProtocolSchema, ACommandWithPayloadsAndACallBodyParsesBackEqual)
{
    zul::DebugCommand command;
    command.set_message_type(zul::DebugCommand::EXECUTE_REQUEST);
    // A negative id and, further on, a negative zone maximum and argument check that signed values
    // survive the round trip.
    command.set_id(-5);
    command.mutable_execute_request()->set_execute_request_type(zul::STEP_OVER);
    zul::Zone* zone = command.add_get_zones();
    zone->set_name("Memory");
    zone->set_max(-1);
    command.mutable_get_services()->add_services()->set_provider_id("p");
    command.mutable_get_services()->mutable_services(0)->set_service_type_id("t");
    // Setting the call body through MutableExtension makes the extension present in the envelope
    // and serialized with it.
    auto* body = command.MutableExtension(veskRPC::rpc_invoke_ext)->mutable_rpc_extension();
    body->mutable_method_id()->set_int_value(13);
    body->add_args()->set_int64_value(-2);
    body->mutable_return_value()->add_values()->set_bool_value(true);

    zul::DebugCommand parsed;
    ASSERT_TRUE(parsed.ParseFromString(command.SerializeAsString()));
    // MessageDifferencer::Equals compares set fields and extensions in both messages. On a
    // mismatch, the parsed command is printed in short text form.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(parsed, command))
        << parsed.ShortDebugString();
    // Reading the method id through GetExtension on the parsed copy shows the extension came back
    // as a typed field rather than as unknown bytes.
    EXPECT_EQ(parsed.GetExtension(veskRPC::rpc_invoke_ext).rpc_extension().method_id().int_value(), 13);
}
