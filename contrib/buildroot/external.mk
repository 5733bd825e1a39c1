include $(sort $(wildcard $(BR2_EXTERNAL_IPMI_REDIS_PATH)/package/*/*.mk))
